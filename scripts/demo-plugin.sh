#!/usr/bin/env bash
# The end-to-end demonstration: real photographs and a few generated images
# are packed with the pictavo tool into a password-protected, compressed
# storage; the host harness then plays NeoBook under Wine: it loads
# Pictavo.dll (the 32-bit one, or the 64-bit test build's where this machine
# refuses 32-bit programs), attaches a viewer to a Rectangle object (Init), lists the
# storage (GetFileList), shows a photograph (Load) fitted to the object
# (SetFit), prints every variable the plug-in writes, and saves a screenshot
# of the viewer to build/demo/viewer.png.
# Needs DISPLAY and WINEPREFIX (scripts/wine-session.sh sets both).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="${PICTAVO_TOOL_NATIVE:-$ROOT/build/native/tools/pictavo/pictavo}"
source "$ROOT/scripts/windows-suite.sh"
WINBUILD="${PICTAVO_WINDOWS_BUILD:-$ROOT/build/$PICTAVO_WINDOWS_SUITE}"
OUT="$ROOT/build/demo"
rm -rf "$OUT" && mkdir -p "$OUT"
cd "$OUT"

walls=/usr/share/wallpapers
cp "$walls/Path/contents/images/2560x1600.jpg" forest.jpg
cp "$walls/BytheWater/contents/images/2560x1600.jpg" lake.jpg
cp "$walls/ColorfulCups/contents/images/2560x1600.jpg" cups.jpg
/usr/bin/convert -size 320x200 gradient:navy-gold -fill none -stroke white -draw "circle 160,100 160,20" badge.png
/usr/bin/convert -size 200x200 xc:none -fill "rgba(200,30,30,0.6)" -draw "circle 100,100 100,10" alpha.png
echo "demo secret" >password.txt

pack() { echo "== pictavo $*"; "$TOOL" "$@"; }
pack create demo.pvs --password-file password.txt --compression zlib
pack mkdir demo.pvs photos --password-file password.txt
pack add demo.pvs forest.jpg lake.jpg cups.jpg --name photos/ --password-file password.txt --quiet
pack add demo.pvs badge.png alpha.png --compression bzip2 --password-file password.txt --quiet
pack list demo.pvs --password-file password.txt
pack list demo.pvs photos --long --password-file password.txt
pack check demo.pvs --password-file password.txt --quiet

store="Z:${OUT//\//\\}\\demo.pvs"
shot="Z:${OUT//\//\\}\\viewer.png"
if [[ $PICTAVO_WINDOWS_SUITE == win64 ]]; then
  echo "== this machine does not run 32-bit programs: the 64-bit test build's harness and Pictavo.dll play the host"
  echo "   (the shipped 32-bit Pictavo.dll is built in build/win32 and checked as a file, not run)"
else
  echo "== the 32-bit harness and the shipped 32-bit Pictavo.dll play the host"
fi
echo "== harness: Init, GetFileList, Load, SetFit under Wine"
"$ROOT/scripts/wine-run.sh" "$WINBUILD/tools/harness/pictavo-harness.exe" "$WINBUILD/plugin/Pictavo.dll" \
  "object Photo 10 10 640 400" host \
  "exec 1 Photo PhotoChanged" \
  "exec 5 Photo $store \"demo secret\" 2 FileList" \
  "exec 7 Photo 1" \
  "exec 3 Photo $store \"demo secret\" 2 photos\\forest.jpg" \
  "shot Photo $shot" 2> >(grep -v '^wine: ' >&2)
echo "== screenshot of the viewer: $OUT/viewer.png"
