#!/usr/bin/env bash
# Installs what is missing, then builds and tests everything twice: once with
# AddressSanitizer and UndefinedBehaviorSanitizer (build/test), once optimised
# as users get it from scripts/run.sh, without sanitizers (build/test-release).
# Every test runs through CTest in both; arguments go to both ctest runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
checked="$top/build/test"
optimised="$top/build/test-release"
cmake -S "$top" -B "$checked" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELTA_SANITIZE=ON >/dev/null
cmake -S "$top" -B "$optimised" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELTA_SANITIZE=OFF >/dev/null
cmake --build "$checked"
cmake --build "$optimised"
export QT_QPA_PLATFORM=offscreen
status=0
echo "== Tests with sanitizers ($checked)"
(
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
  cd "$checked" && ctest --output-on-failure -j "$(nproc)" "$@"
) || status=1
echo "== Tests of the optimised build ($optimised)"
(cd "$optimised" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
exit $status
