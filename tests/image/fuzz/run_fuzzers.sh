#!/usr/bin/env bash
# Builds one libFuzzer target per image-file reader with clang and runs each
# briefly on its seed corpus. Fails on any crash, hang, leak or sanitizer
# report. Exit 77 (skipped) when clang++ is not installed.
#   run_fuzzers.sh <repository top> <work folder> [seconds per reader]
set -euo pipefail
top=$1
work=$2
secs=${3:-8}
readers="intel motorola exttek tek atmel bst binary"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzz targets skipped"
  exit 77
fi

mkdir -p "$work"
# A clang without the libFuzzer runtime cannot build the targets: skip too.
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
  echo "clang++ cannot build libFuzzer targets here: fuzz targets skipped"
  exit 77
fi
flags=(-std=c++20 -g -O1 -I"$top" -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
lib=(image/HexText image/Hexlist2 image/FileLoader image/FileKind image/ImageReaders image/IntelReader
  image/MotorolaReader image/TektronixReaders image/AtmelReaders image/FileWriters base/SafeFile)

# The library once, instrumented for coverage; then one small target per reader.
mkdir -p "$work/image" "$work/base"
printf '%s\n' "${lib[@]}" | xargs -P 4 -I{} \
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$top/core/{}.cpp" -o "$work/{}.o"
objs=()
for s in "${lib[@]}"; do objs+=("$work/$s.o"); done
printf '%s\n' $readers | xargs -P 4 -I{} \
  clang++ "${flags[@]}" -fsanitize=fuzzer -DFUZZ_READER={} "$top/tests/image/fuzz/fuzz_reader.cpp" "${objs[@]}" \
  -o "$work/fuzz_{}"

# No quarantine: the targets free large images on every run.
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
status=0
for r in $readers; do
  corpus="$work/corpus_$r"   # new inputs go here, never into the source tree
  rm -rf "$corpus" && mkdir -p "$corpus"
  echo "== fuzz_$r for ${secs}s"
  if ! "$work/fuzz_$r" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$work/$r-" -print_final_stats=1 \
        "$corpus" "$top/tests/image/fuzz/corpus/$r" 2>"$work/fuzz_$r.log"; then
    echo "fuzz_$r FAILED:"
    tail -n 60 "$work/fuzz_$r.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/fuzz_$r.log" | tail -n 2
  fi
done
exit $status
