#!/usr/bin/env bash
# build-libdeflate-mingw.sh [ARCH]: builds a static libdeflate for
# ARCH-w64-mingw32 (i686, the default, or x86_64) from Debian's libdeflate
# source package.
# Result: $ROOT/build/deps/libdeflate-ARCH/{include/libdeflate.h,lib/libdeflate.a}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCH="${1:-i686}"
case "$ARCH" in
  i686 | x86_64) ;;
  *) echo "build-libdeflate-mingw: unknown architecture $ARCH" >&2; exit 2 ;;
esac
PREFIX="$ROOT/build/deps/libdeflate-$ARCH"
[[ -f "$PREFIX/lib/libdeflate.a" && -f "$PREFIX/include/libdeflate.h" ]] && exit 0

# apt-get source needs deb-src entries: mirror the Debian deb entries this
# machine already uses, so that no archive address is written down here.
SRC_LIST=/etc/apt/sources.list.d/pictavo-deb-src.sources
if [[ ! -f $SRC_LIST ]]; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$SRC_LIST"
  elif [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
      > /etc/apt/sources.list.d/pictavo-deb-src.list
    touch "$SRC_LIST"
  fi
  apt-get update || true
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
apt-get source --download-only libdeflate >/dev/null
dpkg-source --no-check -x libdeflate_*.dsc src >/dev/null
cd src
CC=$ARCH-w64-mingw32-gcc-posix
# The library's own sources as its Makefile lists them (compression,
# decompression, the wrappers, checksums and the processor feature probes).
objects=()
for f in lib/*.c lib/*/cpu_features.c; do
  o="${f//\//_}"
  o="${o%.c}.o"
  "$CC" -O2 -fomit-frame-pointer -std=c99 -I. -D_ANSI_SOURCE -c "$f" -o "$o"
  objects+=("$o")
done
"$ARCH-w64-mingw32-ar" rcs libdeflate.a "${objects[@]}"
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cp libdeflate.a "$PREFIX/lib/"
cp libdeflate.h "$PREFIX/include/"
echo "build-libdeflate-mingw: libdeflate installed in $PREFIX"
