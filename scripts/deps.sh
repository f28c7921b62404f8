#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those still missing.
# Usage: scripts/deps.sh run|test
# Every package the project uses is listed here and nowhere else.
set -euo pipefail

# Building QUELTA-U, Genrix and Relvo; avr-objcopy (binutils-avr) converts
# the ELF files QUELTA-U loads.
RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libftdi1-dev zlib1g-dev
  binutils-avr
)
# Tests and benchmarks on top of that: GoogleTest, the independent image-file
# tools, the AVR toolchains that build Genrix's output, mingw-w64 and Wine for
# the IDE plug-in (gcc-avr and avr-libc also build the ELF test files), Xvfb and a font for the widgets, clang and its libFuzzer runtime for the fuzzers,
# avrdude for its part descriptions, against which the device table is checked,
# simavr and its library, on which Genrix's generated set-up code runs;
# locales, from which the tests make a decimal-comma locale (de_DE.UTF-8)
# with localedef, to run as on a desktop in German.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  srecord binutils gcc-avr avr-libc avra avrdude simavr libsimavr-dev
  g++-mingw-w64-i686 wine wine32:i386 libwine-dev wine64 wine64-tools g++-mingw-w64-x86-64
  xvfb xauth x11-utils fonts-dejavu-core clang libclang-rt-14-dev
  locales
)

want=("${RUN_PACKAGES[@]}")
[ "${1:-run}" = test ] && want+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
