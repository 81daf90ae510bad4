#!/usr/bin/env bash
# The main job's demonstration: the pictavo tool builds and reads a storage on
# Linux and under Wine, then the host harness plays NeoBook with the real
# Pictavo.dll under Wine: Init, GetFileList, Load and SetFit on a storage of
# photographs, with a screenshot of the viewer left in build/demo/viewer.png.
# Needs DISPLAY and WINEPREFIX (scripts/wine-session.sh sets both).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
echo "== the pictavo tool: a storage built and read, on Linux and under Wine"
bash "$ROOT/scripts/demo-tool.sh"
echo "== the plug-in in the host harness"
bash "$ROOT/scripts/demo-plugin.sh"
