#!/usr/bin/env bash
# harness-case.sh HARNESS DLL SCRIPT EXPECTED: runs one harness script and
# compares everything the plug-in did through the host with the expected text.
source "$(dirname "${BASH_SOURCE[0]}")/harness-lib.sh"
run_harness "$1" "$2" "$3" > "$WORK/actual.txt"
expect_output "$4" "$WORK/actual.txt"
finish
