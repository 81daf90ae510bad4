#!/usr/bin/env bash
# build-bzip2-mingw.sh [ARCH]: builds a static libbz2 for ARCH-w64-mingw32
# (i686, the default, or x86_64) from Debian's bzip2 source package.
# Result: $ROOT/build/deps/bzip2-ARCH/{include/bzlib.h,lib/libbz2.a}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ARCH="${1:-i686}"
case "$ARCH" in
  i686 | x86_64) ;;
  *) echo "build-bzip2-mingw: unknown architecture $ARCH" >&2; exit 2 ;;
esac
PREFIX="$ROOT/build/deps/bzip2-$ARCH"
[[ -f "$PREFIX/lib/libbz2.a" && -f "$PREFIX/include/bzlib.h" ]] && exit 0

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
apt-get source --download-only bzip2 >/dev/null
dpkg-source --no-check -x bzip2_*.dsc src >/dev/null
cd src
CC=$ARCH-w64-mingw32-gcc-posix
for f in blocksort huffman crctable randtable compress decompress bzlib; do
  "$CC" -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$f.o"
done
"$ARCH-w64-mingw32-ar" rcs libbz2.a blocksort.o huffman.o crctable.o randtable.o compress.o decompress.o bzlib.o
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cp libbz2.a "$PREFIX/lib/"
cp bzlib.h "$PREFIX/include/"
echo "build-bzip2-mingw: libbz2 installed in $PREFIX"
