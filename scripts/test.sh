#!/usr/bin/env bash
# The full test run: set-up, both builds, then one ctest over the native suite
# and the Windows suite (run under Wine). Needs no terminal and no input.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh" </dev/null
bash "$ROOT/scripts/build.sh" </dev/null
# The fuzz targets' regression runs (a third, sanitized clang build).
bash "$ROOT/fuzz/run-regression.sh" </dev/null
source "$ROOT/scripts/wine-session.sh"
cd "$ROOT/build"
ctest --output-on-failure --timeout 1500 -j 2 "$@" </dev/null
