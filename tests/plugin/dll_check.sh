#!/usr/bin/env bash
# Checks the built 32-bit dovlet.dll without running it: a 32-bit PE DLL with
# the four COM entry points, the type library and the version resource; and
# relvo.exe a 32-bit console program.
# Usage: dll_check.sh <32-bit bin folder> <objdump> <windres>
set -u
bin=$1 objdump=$2 windres=$3
fail=0
check() { if "$@"; then :; else echo "FAILED: $*"; fail=1; fi; }

check test -f "$bin/dovlet.dll"
check test -f "$bin/relvo.exe"
headers=$("$objdump" -p "$bin/dovlet.dll")
check grep -q "file format pei-i386" <<<"$headers"
for name in DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer; do
  check grep -qE "\] $name\$" <<<"$headers"
done
check grep -q "file format pei-i386" <<<"$("$objdump" -p "$bin/relvo.exe")"
check grep -qE "Subsystem\s+00000003" <<<"$("$objdump" -p "$bin/relvo.exe")"

resources=$("$windres" -i "$bin/dovlet.dll" -O rc 2>&1)
check grep -q "TYPELIB" <<<"$resources"
check grep -qa "MSFT" "$bin/dovlet.dll" # the type library's signature
check grep -q 'FILEVERSION 1, 0, 0, 1' <<<"$resources"
check grep -q 'PRODUCTVERSION 1, 0, 0, 1' <<<"$resources"
check grep -q '"FileDescription", "Dovlet Module"' <<<"$resources"
check grep -q '"ProductName", "Dovlet Module"' <<<"$resources"
check grep -q '"OLESelfRegister"' <<<"$resources"

if [ $fail -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $fail
