#!/usr/bin/env bash
# build-libdeflate-mingw.sh [ARCH]: builds a static libdeflate for
# ARCH-w64-mingw32 (i686, the default, or x86_64) from Debian's libdeflate
# source package.
# Result: $ROOT/build/deps/libdeflate-ARCH/{include/libdeflate.h,lib/libdeflate.a}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/debian-source.sh"
ARCH="${1:-i686}"
require_mingw_arch build-libdeflate-mingw "$ARCH"
PREFIX="$ROOT/build/deps/libdeflate-$ARCH"
[[ -f "$PREFIX/lib/libdeflate.a" && -f "$PREFIX/include/libdeflate.h" ]] && exit 0

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
unpack_debian_source libdeflate "$WORK"
cd "$WORK/src"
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
