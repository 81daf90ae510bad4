#!/usr/bin/env bash
# build-zxcvbn-mingw.sh [ARCH]: builds a static libzxcvbn (the password
# strength estimator) for ARCH-w64-mingw32 (i686, the default, or x86_64)
# from Debian's zxcvbn-c source package, with its dictionaries compiled into
# the library, as Debian's own libzxcvbn-dev has them: the programs look up
# no data file at run time.
# Result: $ROOT/build/deps/zxcvbn-ARCH/{include/zxcvbn.h,lib/libzxcvbn.a}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/debian-source.sh"
ARCH="${1:-i686}"
require_mingw_arch build-zxcvbn-mingw "$ARCH"
PREFIX="$ROOT/build/deps/zxcvbn-$ARCH"
[[ -f "$PREFIX/lib/libzxcvbn.a" && -f "$PREFIX/include/zxcvbn.h" ]] && exit 0

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
unpack_debian_source zxcvbn-c "$WORK"
cd "$WORK/src"
# The dictionary generator runs here, on the build machine; it turns the word
# lists into the source of the compiled-in dictionary (dict-src.h), the same
# step as the package's makefile.
g++ -O2 -std=c++11 -I. -o dictgen dict-generate.cpp
./dictgen -o dict-src.h words-eng_wiki.txt words-female.txt words-male.txt words-10k-pass.txt \
  words-surname.txt words-tv_film.txt
# On Windows the source includes "stdafx.h", a precompiled-header stub of
# Visual Studio projects that the package does not ship; an empty one serves.
: >stdafx.h
"$ARCH-w64-mingw32-gcc-posix" -O2 -I. -c zxcvbn.c -o zxcvbn.o
"$ARCH-w64-mingw32-ar" rcs libzxcvbn.a zxcvbn.o
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cp libzxcvbn.a "$PREFIX/lib/"
cp zxcvbn.h "$PREFIX/include/"
echo "build-zxcvbn-mingw: libzxcvbn installed in $PREFIX"
