#!/usr/bin/env bash
# The full test run: set-up, the builds, then one ctest over the native suite
# and the Windows suite (run under Wine: the 32-bit build, or the 64-bit test
# build where this machine refuses 32-bit programs). Needs no terminal and no
# input.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh" </dev/null
bash "$ROOT/scripts/build.sh" </dev/null
# The fuzz targets' regression runs (a third, sanitized clang build).
bash "$ROOT/fuzz/run-regression.sh" </dev/null
source "$ROOT/scripts/windows-suite.sh"
if [[ $PICTAVO_WINDOWS_SUITE == win64 ]]; then
  echo "== Windows suite: the 64-bit test build under 64-bit Wine (i386 programs run here: $PICTAVO_I386_RUNS)."
  [[ $PICTAVO_I386_RUNS == yes ]] || echo "== The 32-bit build's register-convention entry points were built and checked as files but not executed on this machine."
else
  echo "== Windows suite: the 32-bit build under Wine."
fi
source "$ROOT/scripts/wine-session.sh"
cd "$ROOT/build"
ctest --output-on-failure --timeout 1500 -j 2 "$@" </dev/null
