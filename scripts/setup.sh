#!/usr/bin/env bash
# One-time machine set-up for building and testing Pictavo on Debian 12.
# Idempotent: a second run only checks what is already there.
#
# The Windows suite runs under Wine. Where the kernel runs i386 programs it
# runs the 32-bit build (32-bit Wine from the i386 architecture); where it
# refuses them, or PICTAVO_FORCE_WIN64=1, it runs the 64-bit test build under
# 64-bit Wine. The 32-bit cross-compiler is installed in every case: the
# plug-in ships as a 32-bit DLL.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DEBIAN_FRONTEND=noninteractive

BASE=(
  build-essential binutils cmake ninja-build pkg-config python3 bzip2 zlib1g-dev libbz2-dev libdeflate-dev
  googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  libz-mingw-w64-dev
  xvfb xauth
  dpkg-dev
  libcli11-dev imagemagick p7zip-full 7zip plasma-workspace-wallpapers zip unzip libssl-dev openssl
  clang libclang-rt-14-dev
  strace time
  libzxcvbn-dev
)
WIN32_SUITE=(wine wine32:i386)
WIN64_SUITE=(
  wine wine64
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
)

APT_UPDATED=0
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  if ((!APT_UPDATED)); then
    # Third-party lists that cannot be reached must not stop the set-up.
    apt-get update || true
    APT_UPDATED=1
  fi
  apt-get install -y --no-install-recommends "${missing[@]}"
}

install_missing "${BASE[@]}"

source "$ROOT/scripts/windows-suite.sh"
echo "setup: i386 programs run here: $PICTAVO_I386_RUNS; Windows suite: $PICTAVO_WINDOWS_SUITE"
if [[ $PICTAVO_I386_RUNS == yes ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    APT_UPDATED=0
  fi
  install_missing "${WIN32_SUITE[@]}"
fi
if [[ $PICTAVO_WINDOWS_SUITE == win64 ]]; then
  install_missing "${WIN64_SUITE[@]}"
fi

# libbz2, libdeflate and libzxcvbn for the Windows builds: built from Debian's
# bzip2, libdeflate and zxcvbn-c source packages with the cross-compiler into
# build-local prefixes.
"$ROOT/scripts/build-bzip2-mingw.sh" i686
"$ROOT/scripts/build-libdeflate-mingw.sh" i686
"$ROOT/scripts/build-zxcvbn-mingw.sh" i686
if [[ $PICTAVO_WINDOWS_SUITE == win64 ]]; then
  "$ROOT/scripts/build-bzip2-mingw.sh" x86_64
  "$ROOT/scripts/build-libdeflate-mingw.sh" x86_64
  "$ROOT/scripts/build-zxcvbn-mingw.sh" x86_64
fi
