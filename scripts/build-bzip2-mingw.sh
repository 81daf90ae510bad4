#!/usr/bin/env bash
# build-bzip2-mingw.sh [ARCH]: builds a static libbz2 for ARCH-w64-mingw32
# (i686, the default, or x86_64) from Debian's bzip2 source package.
# Result: $ROOT/build/deps/bzip2-ARCH/{include/bzlib.h,lib/libbz2.a}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/debian-source.sh"
ARCH="${1:-i686}"
require_mingw_arch build-bzip2-mingw "$ARCH"
PREFIX="$ROOT/build/deps/bzip2-$ARCH"
[[ -f "$PREFIX/lib/libbz2.a" && -f "$PREFIX/include/bzlib.h" ]] && exit 0

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
unpack_debian_source bzip2 "$WORK"
cd "$WORK/src"
CC=$ARCH-w64-mingw32-gcc-posix
for f in blocksort huffman crctable randtable compress decompress bzlib; do
  "$CC" -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$f.o"
done
"$ARCH-w64-mingw32-ar" rcs libbz2.a blocksort.o huffman.o crctable.o randtable.o compress.o decompress.o bzlib.o
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cp libbz2.a "$PREFIX/lib/"
cp bzlib.h "$PREFIX/include/"
echo "build-bzip2-mingw: libbz2 installed in $PREFIX"
