#!/usr/bin/env bash
# storage.sh HARNESS DLL MAKER: Load and GetFileList on storages made with the
# engine: image formats, compressions, passwords, damage and every failure
# text; host traffic compared with storage.expected, pictures by pixels.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
HERE="$(dirname "${BASH_SOURCE[0]}")"
I="$WORK/img"
mkdir -p "$I"
"$CONVERT" -size 100x80 xc:lime -quality 95 "$I/base.jpg"
"$CONVERT" -size 100x80 xc:blue -quality 95 -interlace Plane "$I/prog.jpg"
"$CONVERT" -size 100x80 xc:none -fill "rgba(255,0,0,0.5)" -draw "rectangle 50,0 99,79" "PNG32:$I/alpha.png"
"$CONVERT" -size 100x80 xc:yellow -size 100x80 xc:red -loop 0 "$I/anim.gif"
"$CONVERT" -size 100x80 xc:cyan "BMP3:$I/pic.bmp"
"$CONVERT" -size 100x80 xc:magenta "$I/pic.tif"
echo "not an image" > "$I/note.txt"
# The progressive file really is progressive, the GIF really has two frames.
identify -verbose "$I/prog.jpg" | grep -q "Interlace: JPEG" || { echo "FAIL: prog.jpg is not progressive"; exit 1; }
[[ $(identify "$I/anim.gif" | wc -l) == 2 ]] || { echo "FAIL: anim.gif has not two frames"; exit 1; }

maker="$3"
storage() { "$ROOT/scripts/wine-run.sh" "$maker" "$(winpath "$WORK/$1")" "${@:2}" 2>/dev/null; }
file() { printf '%s\n' --file "$1" "$(winpath "$I/$1")"; }
storage fmt.sfs --folder Pics $(file base.jpg) $(file prog.jpg) $(file alpha.png) $(file anim.gif) \
  $(file pic.bmp) $(file pic.tif) $(file note.txt)
storage comp.sfs --compression 1 --type 3 --file zlib.bmp "$(winpath "$I/pic.bmp")" \
  --type 6 --file ppmd.bmp "$(winpath "$I/pic.bmp")" --type 9 --file bzip2.bmp "$(winpath "$I/pic.bmp")"
storage empty.sfs
storage pw.sfs --password secret $(file pic.bmp)
"$CONVERT" -size 200x200 xc: +noise Random "BMP3:$I/noise.bmp"
storage damaged.sfs $(file pic.bmp)
storage damaged2.sfs --type 1 $(file noise.bmp)
# Damage: one byte flipped in the data area of the first (damaged.sfs) or
# the last (damaged2.sfs: met while the image is being decoded) page of type
# 6, stored file data, so that its checksum no longer holds. Pages follow
# the 280-byte part header.
damage() {
  python3 - "$WORK/$1" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
pages = [p for p in range(1, (len(data) - 280) // 4096) if data[280 + p * 4096 + 8] == 6]
if len(pages) < 2:
    sys.exit("too few data pages")
page = pages[0] if sys.argv[2] == "first" else pages[-1]
data[280 + page * 4096 + 100] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
}
damage damaged.sfs first
damage damaged2.sfs last

run_harness "$1" "$2" "$HERE/storage.script" > "$WORK/out.txt"
grep -v '^AddAction' "$WORK/out.txt" > "$WORK/actual.txt"
expect_output "$HERE/storage.expected" "$WORK/actual.txt"

S="$WORK"
expect_pixel "baseline JPEG" "$S/base.png" 50 40 0 255 0 12
expect_pixel "progressive JPEG" "$S/prog.png" 50 40 0 0 255 12
expect_pixel "PNG: transparent part on white" "$S/alpha.png" 25 40 255 255 255
expect_pixel "PNG: half-transparent red on white" "$S/alpha.png" 75 40 255 128 128 3
expect_pixel "GIF: first frame" "$S/anim.png" 50 40 255 255 0
expect_pixel "BMP" "$S/bmp.png" 50 40 0 255 255
expect_pixel "TIFF" "$S/tif.png" 50 40 255 0 255
expect_pixel "no image: blank" "$S/note.png" 50 40 255 255 255
for c in zlib ppmd bzip2; do expect_pixel "$c" "$S/$c.png" 50 40 0 255 255; done
finish
