#!/usr/bin/env bash
# Shows a storage being built and read with the pictavo tool, on Linux and,
# under Wine, with pictavo.exe (the 32-bit or the 64-bit test build): create a password-protected storage, add images
# and text with different compression types into folders, list it, read a
# file back byte for byte, and check it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEMO="$(mktemp -d)"
trap 'rm -rf "$DEMO"' EXIT
cd "$DEMO"
/usr/bin/convert -seed 7 -size 640x480 plasma:fractal photo.jpg
/usr/bin/convert logo: logo.png
cp /usr/share/common-licenses/GPL-3 licence.txt
echo "demo password" >password.txt

tool=()
show() { # ARGS...: runs the tool and shows the command
  echo "== $name: pictavo $*"
  "${tool[@]}" "$@" 2> >(grep -v '^wine: ' >&2)
}

demo() {
  local store="$name.pvs"
  show create "$store" --password-file password.txt --compression zlib
  show mkdir "$store" images --password-file password.txt
  show add "$store" photo.jpg logo.png --name images/ --compression bzip2 --password-file password.txt
  show add "$store" licence.txt --compression ppmd --password-file password.txt
  show list "$store" --password-file password.txt
  show list "$store" images --long --password-file password.txt
  show info "$store" --password-file password.txt
  "${tool[@]}" cat "$store" images/photo.jpg --password-file password.txt 2>/dev/null >photo.back
  cmp photo.jpg photo.back && echo "== $name: images/photo.jpg read back byte for byte"
  show check "$store" --password-file password.txt
}

name=native
tool=("${PICTAVO_TOOL_NATIVE:-$ROOT/build/native/tools/pictavo/pictavo}")
demo
# Under Wine: the 32-bit pictavo.exe where this machine runs 32-bit programs,
# the 64-bit test build's where it does not (scripts/windows-suite.sh).
source "$ROOT/scripts/windows-suite.sh"
name=$PICTAVO_WINDOWS_SUITE
tool=("$ROOT/scripts/wine-run.sh" "${PICTAVO_TOOL_WINDOWS:-$ROOT/build/$name/tools/pictavo/pictavo.exe}")
demo
