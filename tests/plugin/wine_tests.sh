#!/usr/bin/env bash
# Runs the Windows programs under Wine, headless, in a private prefix:
#   1. process start and wait (quoting round trip, exit codes, priority);
#   2. relvo.exe with a stand-in QUELTA-U.exe: exact project file (a new one,
#      and an earlier one brought up to date), arguments, exit status; a
#      read-only project file, a long name, stale temporaries;
#   3. dovlet.dll: regsvr32, the COM checks of dovlet_testhost.exe,
#      regsvr32 /u, and the check that every key is gone.
#
# Usage: wine_tests.sh <work folder> <32-bit bin folder> [<64-bit bin folder>]
# The 32-bit programs are tested when this machine's Wine can run them;
# otherwise the 64-bit build of the same sources is tested. Exit code 77
# (skipped) when neither can run.
set -u

work=$1
bin32=${2:-}
bin64=${3:-}

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

bits=""
if [ -n "$bin32" ] && [ -f "$bin32/dovlet.dll" ] && command -v wine >/dev/null \
    && wine --version >/dev/null 2>&1; then
  wine=wine bin=$bin32 bits=32 arch=win32
elif [ -n "$bin64" ] && [ -f "$bin64/dovlet.dll" ]; then
  for w in wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
    if command -v "$w" >/dev/null 2>&1 && "$w" --version >/dev/null 2>&1; then
      wine=$w bin=$bin64 bits=64 arch=win64
      break
    fi
  done
fi
if [ -z "$bits" ]; then
  echo "Wine cannot run the Windows programs here; skipped"
  exit 77
fi
if [ "$bits" = 64 ]; then
  echo "note: this machine's Wine cannot run 32-bit programs; testing the 64-bit build of the same sources"
fi

export WINEPREFIX="$work/prefix-$bits"
export WINEARCH=$arch
mkdir -p "$work"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix"
  timeout 300 "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi

# Unix path -> the path Wine's Z: drive gives it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

scratch="$work/scratch $bits.d"
rm -rf "$scratch"
mkdir -p "$scratch"

passed=0
failed=0
step() { # name, command...
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

process_start() {
  timeout 120 "$wine" "$bin/process_check.exe" "$(winpath "$bin/quelta_probe.exe")" "$(winpath "$scratch")"
}

relvo() {
  local programs="$scratch/Program Files.d/QUELTA U 1.0"
  local project="$scratch/my projects.v1.2/Blink"
  mkdir -p "$programs" "$project/default"
  cp "$bin/relvo.exe" "$programs/relvo.exe"
  cp "$bin/quelta_probe.exe" "$programs/QUELTA-U.exe"
  printf ':00000001FF\r\n' >"$project/default/Blink.hex"
  printf ':00000001FF\r\n' >"$project/default/Blink.eep"
  # An earlier project file keeps what the user saved; no temporary file stays.
  printf '[CONFIG]\r\nDEVICE=ATmega8\r\nLOCKBITS=11111100\r\n\r\n[AUTOPROGRAM]\r\n3=False\r\n' >"$project/Blink.prj"
  local prj
  prj=$(winpath "$project/Blink.prj")
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16L "$prj" || { echo "relvo.exe failed"; return 1; }
  if ls -A "$project" | grep -q '^\.'; then echo "temporary files left:"; ls -A "$project"; return 1; fi

  local hex eep
  hex=$(winpath "$project/default/Blink.hex")
  eep=$(winpath "$project/default/Blink.eep")
  printf '%s\r\n' "[CONFIG]" "DEVICE=ATmega16" "LOCKBITS=11111100" "HARDWARE=QUELTA-U" "EEPROMFILE=$eep" \
    "FLASHFILE=$hex" "" "[AUTOPROGRAM]" "3=False" >"$scratch/expected.prj"
  cmp "$scratch/expected.prj" "$project/Blink.prj" || { echo "project file differs"; return 1; }

  # A new project file gets Relvo's own lines.
  rm "$project/Blink.prj"
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16L "$prj" || { echo "relvo.exe failed"; return 1; }
  printf '%s\r\n' "[AUTOPROGRAM]" "0=True" "1=False" "2=False" "3=True" "4=False" "5=False" "6=True" "7=True" \
    "8=true" "9=true" "10=False" "11=False" "12=True" "[CONFIG]" "HARDWARE=QUELTA-U" "DEVICE=ATmega16" \
    "EEPROMFILE=$eep" "FLASHFILE=$hex" "[PROJECT]" "Version=2" "PROGSPEED=2" >"$scratch/expected.prj"
  cmp "$scratch/expected.prj" "$project/Blink.prj" || { echo "new project file differs"; return 1; }

  local record="$programs/QUELTA-U.exe.args"
  [ -f "$record" ] || { echo "QUELTA-U.exe was not started"; return 1; }
  grep -qxF "argc=1" "$record" && grep -qxF "arg=PROJECT=$prj" "$record" && grep -qxF "show=1" "$record" \
    && grep -qxF "priority=normal" "$record" || { echo "QUELTA-U.exe was started with:"; cat "$record"; return 1; }
}

# relvo.exe leaves a read-only project file as it is (Wine shows a file
# without write permission as read-only), writes a project name of 250
# characters, and removes a temporary that a killed run left.
relvo_guards() {
  local programs="$scratch/Program Files.d/QUELTA U 1.0"
  local project="$scratch/guards"
  local record="$programs/QUELTA-U.exe.args"
  mkdir -p "$programs" "$project"
  cp "$bin/relvo.exe" "$programs/relvo.exe"
  cp "$bin/quelta_probe.exe" "$programs/QUELTA-U.exe"
  local ok=0 rc

  printf ':00000001FF\r\n' >"$project/Blink.hex"
  printf '[CONFIG]\r\nthe user'"'"'s own project\r\n' >"$project/Blink.prj"
  chmod 444 "$project/Blink.prj"
  rm -f "$record"
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16 "$(winpath "$project/Blink.prj")"
  rc=$?
  [ "$rc" -eq 1 ] || { echo "read-only project file: relvo.exe ended with $rc"; ok=1; }
  [ "$(cat "$project/Blink.prj")" = "[CONFIG]"$'\r\n'"the user's own project"$'\r' ] \
    || { echo "read-only project file changed:"; cat "$project/Blink.prj"; ok=1; }
  [ "$(stat -c %a "$project/Blink.prj")" = 444 ] || { echo "read-only project file is writable now"; ok=1; }
  [ ! -f "$record" ] || { echo "QUELTA-U.exe was started for a read-only project file"; ok=1; }
  chmod 644 "$project/Blink.prj"

  # A temporary left by a killed run (of the earlier edition) goes with the
  # next run; a file that only looks alike stays.
  printf 'left behind' >"$project/.Blink.prj.tmp312_0"
  printf 'keep me' >"$project/.Blink.prj.tmp312_0.keep"
  rm -f "$record"
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16 "$(winpath "$project/Blink.prj")" \
    || { echo "relvo.exe failed with stale temporaries"; ok=1; }
  [ "$(ls -A "$project" | grep '^\.')" = ".Blink.prj.tmp312_0.keep" ] \
    || { echo "temporaries after the next run:"; ls -A "$project"; ok=1; }
  grep -q "^DEVICE=ATmega16"$'\r'"$" "$project/Blink.prj" || { echo "project file not written"; ok=1; }
  [ -f "$record" ] || { echo "QUELTA-U.exe was not started"; ok=1; }

  local stem
  stem=$(printf 'B%.0s' $(seq 246))
  printf ':00000001FF\r\n' >"$project/$stem.hex"
  rm -f "$record"
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16 "$(winpath "$project/$stem.prj")" \
    || { echo "relvo.exe failed for a 250-character name"; ok=1; }
  grep -qxF "FLASHFILE=$(winpath "$project/$stem.hex")"$'\r' "$project/$stem.prj" 2>/dev/null \
    && tail -c 13 "$project/$stem.prj" | grep -q "PROGSPEED=2" \
    || { echo "the 250-character project file is missing or not whole"; ok=1; }
  grep -qxF "arg=PROJECT=$(winpath "$project/$stem.prj")" "$record" 2>/dev/null \
    || { echo "QUELTA-U.exe was not started for the 250-character name"; ok=1; }

  # Without a hex file nothing is started and the status says so.
  rm -f "$record"
  timeout 120 "$wine" "$programs/relvo.exe" QUELTA-U ATMEGA16 "$(winpath "$project/NoBuild.prj")"
  rc=$?
  [ "$rc" -eq 1 ] || { echo "no hex file: relvo.exe ended with $rc"; ok=1; }
  [ ! -f "$record" ] || { echo "QUELTA-U.exe was started without a hex file"; ok=1; }

  mkdir -p "$scratch/relvo check"
  timeout 120 "$wine" "$bin/relvo_check.exe" "$(winpath "$scratch/relvo check")" \
    "$(winpath "$bin/quelta_probe.exe")" || ok=1
  return $ok
}

dovlet() {
  local dll
  dll=$(winpath "$bin/dovlet.dll")
  timeout 120 "$wine" regsvr32 /s "$dll" || { echo "regsvr32 failed"; return 1; }
  mkdir -p "$scratch/dovlet"
  local ok=0
  timeout 180 "$wine" "$bin/dovlet_testhost.exe" registered "$dll" "$(winpath "$bin/quelta_probe.exe")" \
    "$(winpath "$scratch/dovlet")" || ok=1
  timeout 120 "$wine" regsvr32 /u /s "$dll" || { echo "regsvr32 /u failed"; ok=1; }
  timeout 120 "$wine" "$bin/dovlet_testhost.exe" unregistered || ok=1
  return $ok
}

step "process start and wait ($bits-bit)" process_start
step "relvo.exe ($bits-bit)" relvo
step "relvo.exe: read-only, long names, stale temporaries ($bits-bit)" relvo_guards
step "dovlet.dll ($bits-bit)" dovlet

# Stop this prefix's wine server now rather than after its idle time.
for server in wineserver /usr/lib/wine/wineserver; do
  if command -v "$server" >/dev/null 2>&1; then
    "$server" -k >/dev/null 2>&1 || true
    break
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
