#!/usr/bin/env bash
# One-time machine set-up for building and testing Pictavo on Debian 12.
# Idempotent: a second run only checks what is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 bzip2 zlib1g-dev libbz2-dev
  googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth
  dpkg-dev
  libcli11-dev imagemagick p7zip-full plasma-workspace-wallpapers zip unzip libssl-dev openssl
  clang libclang-rt-14-dev
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing=("${PACKAGES[@]}")
else
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  # Third-party lists that cannot be reached must not stop the set-up.
  apt-get update || true
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# libbz2 for the Windows build: built from Debian's bzip2 source package with the
# cross-compiler into a build-local prefix.
"$ROOT/scripts/build-bzip2-mingw.sh"
