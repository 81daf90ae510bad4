#!/usr/bin/env bash
# A short demonstration of what exists: the container layer's test programs on
# Linux and, under Wine, on Windows. Later stages widen this to the tool and
# the plug-in.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PICTAVO_TEST_TMP="$(mktemp -d)"
trap 'rm -rf "$PICTAVO_TEST_TMP"' RETURN EXIT
echo "== native: container files"
"$ROOT/build/native/tests/files/files_tests" --gtest_brief=1
echo "== win32 under Wine: container files"
"$ROOT/scripts/wine-run.sh" "$ROOT/build/win32/tests/files/files_tests.exe" --gtest_brief=1
echo "== the pictavo tool: a storage built and read, on Linux and under Wine"
bash "$ROOT/scripts/demo-tool.sh"
