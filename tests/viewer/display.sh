#!/usr/bin/env bash
# display.sh HARNESS DLL MAKER: scroll bars, fit, shrink, stretch and clear,
# checked by the pixels of screenshots of a 300 x 200 object.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
HERE="$(dirname "${BASH_SOURCE[0]}")"
"$CONVERT" -size 800x400 xc:red "$WORK/big.png"
"$CONVERT" -size 60x40 xc:lime "$WORK/small.png"
"$ROOT/scripts/wine-run.sh" "$3" "$(winpath "$WORK/s.sfs")" \
  --file big.png "$(winpath "$WORK/big.png")" --file small.png "$(winpath "$WORK/small.png")" 2>/dev/null
run_harness "$1" "$2" "$HERE/display.script" > "$WORK/out.txt"

if grep -q -- '-> false' "$WORK/out.txt"; then
  echo "FAIL: an action failed"; grep -B3 -- '-> false' "$WORK/out.txt"; FAILURES=$((FAILURES + 1))
fi
grep '^scrollbars' "$WORK/out.txt" > "$WORK/bars.txt"
cat > "$WORK/bars.expected" <<'BARS'
scrollbars Obj horz=1 vert=1
scrollbars Obj horz=0 vert=0
scrollbars Obj horz=1 vert=0
scrollbars Obj horz=0 vert=1
scrollbars Obj horz=1 vert=1
scrollbars Obj horz=0 vert=0
BARS
expect_output "$WORK/bars.expected" "$WORK/bars.txt"

S="$WORK"
W="255 255 255"; R="255 0 0"; G="0 255 0"
# 100 %: the image's corner at the view's corner; a scroll bar at the right.
expect_pixel "plain: image at 0,0" "$S/plain.png" 2 2 $R
expect_not_pixel "plain: vertical scroll bar" "$S/plain.png" 296 100 $R
# ScrollBars "1": the image reaches the right and bottom edges.
expect_pixel "no bars: right edge" "$S/nobars.png" 298 100 $R
expect_pixel "no bars: bottom edge" "$S/nobars.png" 150 198 $R
# Stretch alone leaves a large image at 100 %.
expect_pixel "stretch big: top left" "$S/stretch-big.png" 2 2 $R
# The large image fitted: 300 x 150, centred, white bands above and below.
for f in shrink-big fit-big both-big; do
  expect_pixel "$f: band above" "$S/$f.png" 150 10 $W
  expect_pixel "$f: image" "$S/$f.png" 150 100 $R
  expect_pixel "$f: image left edge" "$S/$f.png" 1 100 $R
  expect_pixel "$f: image right edge" "$S/$f.png" 298 100 $R
  expect_pixel "$f: band below" "$S/$f.png" 150 190 $W
done
# Shrink alone leaves a small image at its size, centred.
expect_pixel "shrink small: centre" "$S/shrink-small.png" 150 100 $G
expect_pixel "shrink small: corner" "$S/shrink-small.png" 5 5 $W
expect_pixel "shrink small: beside" "$S/shrink-small.png" 115 100 $W
# The small image enlarged to fill 300 x 200 (same aspect).
for f in stretch-small fit-small fit-two both-small; do
  expect_pixel "$f: top left" "$S/$f.png" 2 2 $G
  expect_pixel "$f: bottom right" "$S/$f.png" 297 197 $G
done
for xy in "2 2" "150 100" "297 197"; do expect_pixel "clear" "$S/clear.png" $xy $W; done
finish
