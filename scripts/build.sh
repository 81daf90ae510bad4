#!/usr/bin/env bash
# Configures and builds: build/native (Linux), build/win32 (32-bit Windows,
# cross-compiled; what ships) and, where the Windows suite runs as the 64-bit
# test build (scripts/windows-suite.sh), build/win64. Pass "native", "win32"
# or "win64" to build only those.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${PICTAVO_JOBS:-$(nproc)}"
source "$ROOT/scripts/windows-suite.sh"
default="native win32"
[[ $PICTAVO_WINDOWS_SUITE == win64 ]] && default+=" win64"
which=("${@:-$default}")
# The 32-bit build's programs are run by the suite only where the kernel
# runs them; elsewhere they are built and checked as files.
win32_runs=ON
[[ $PICTAVO_WINDOWS_SUITE == win32 ]] || win32_runs=OFF
for b in ${which[*]}; do
  case "$b" in
    native) cmake -S "$ROOT" -B "$ROOT/build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
    win32) cmake -S "$ROOT" -B "$ROOT/build/win32" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
             -DPICTAVO_WINDOWS_RUNS=$win32_runs -DPICTAVO_BUILD_TESTS=$win32_runs >/dev/null ;;
    win64) cmake -S "$ROOT" -B "$ROOT/build/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  echo "== building $b"
  cmake --build "$ROOT/build/$b" -j "$JOBS"
done
# One ctest over the builds there are.
dirs=""
for b in native win32 win64; do
  [[ $b == win64 && $PICTAVO_WINDOWS_SUITE != win64 ]] && continue
  [[ -f "$ROOT/build/$b/CTestTestfile.cmake" ]] && dirs+=" \"$b\""
done
printf 'subdirs(%s)\n' "${dirs# }" > "$ROOT/build/CTestTestfile.cmake"
