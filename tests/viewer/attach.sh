#!/usr/bin/env bash
# attach.sh HARNESS DLL MAKER: Init, replacement, the resize message and the
# release of all viewers, compared with the expected host traffic.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
HERE="$(dirname "${BASH_SOURCE[0]}")"
run_harness "$1" "$2" "$HERE/attach.script" > "$WORK/actual.txt"
expect_output "$HERE/attach.expected" "$WORK/actual.txt"
finish
