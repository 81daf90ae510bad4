#!/usr/bin/env bash
# Adding a folder of 1,000 photographs: the storage manager against
# `pictavo add`, both the Windows build under Wine, on the same folder and
# the same kind of storage (zlib by default), one after the other.
#   bash bench/manager/run.sh [BUILD_DIR] [COUNT]
# The photographs are the desktop wallpapers' JPEG files (300-750 KB each),
# copied round-robin under new names. Prints both times and their ratio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/win32}" && pwd)"
COUNT="${2:-1000}"
TOOL="$BUILD/tools/pictavo/pictavo.exe"
TIMING="$BUILD/bench/manager/manager-add-timing.exe"
[[ -x $TOOL && -f $TIMING ]] || { echo "build $BUILD first (pictavo, manager-add-timing)" >&2; exit 2; }
source "$ROOT/scripts/wine-session.sh"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/manager-bench.XXXXXX")"
trap 'rm -rf "$WORK"; pictavo_wine_cleanup' EXIT
mapfile -t sources < <(ls /usr/share/wallpapers/*/contents/images/*.jpg | xargs -n1 readlink -f | sort -u)
mkdir "$WORK/photos"
for ((i = 0; i < COUNT; i++)); do
  cp "${sources[i % ${#sources[@]}]}" "$WORK/photos/photo$(printf %04d "$i").jpg"
done
echo "$COUNT photographs, $(du -sm "$WORK/photos" | cut -f1) MB, from ${#sources[@]} originals"
cd "$WORK"
wine "$TOOL" create tool.pst --compression zlib
wine "$TOOL" create manager.pst --compression zlib
cat photos/* > /dev/null  # both runs read from the page cache
start=$(date +%s.%N)
wine "$TOOL" add tool.pst photos
tool=$(echo "$(date +%s.%N) - $start" | bc)
start=$(date +%s.%N)
manager=$(wine "$TIMING" manager.pst photos | tr -d '\r')
whole=$(echo "$(date +%s.%N) - $start" | bc)
echo "pictavo add:  ${tool}s (the whole process under Wine)"
echo "manager add:  ${whole}s (the whole process under Wine: window, open, add), ${manager}s the add alone"
echo "ratio manager / tool: $(echo "scale=3; $whole / $tool" | bc) (whole processes)"
