#!/usr/bin/env bash
# Configures and builds both builds: build/native (Linux) and build/win32
# (32-bit Windows, cross-compiled). Pass "native" or "win32" to build one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${PICTAVO_JOBS:-$(nproc)}"
which=("${@:-native win32}")
for b in ${which[*]}; do
  case "$b" in
    native) cmake -S "$ROOT" -B "$ROOT/build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
    win32) cmake -S "$ROOT" -B "$ROOT/build/win32" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  echo "== building $b"
  cmake --build "$ROOT/build/$b" -j "$JOBS"
done
# One ctest over both builds.
printf 'subdirs("native" "win32")\n' > "$ROOT/build/CTestTestfile.cmake"
