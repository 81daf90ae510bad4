#!/usr/bin/env bash
# names.sh HARNESS DLL TOOL: names outside ASCII between the Windows tool and
# the plug-in, both under Wine in a locale whose ANSI code page the storage's
# names take (Wine takes the code page from the locale's name). The tool adds
# a tree from disk, and the harness script (written here in UTF-8) reaches
# the plug-in in that code page, as the host's texts do.
# GetFileList must give the stored names byte for byte, and Load must find
# each picture by its name (also in other letter case, and through folders
# whose double-byte names hold a 0x5C byte): every picture has its own colour.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
harness="$1" dll="$2" tool="$3"

# colour NAME: a 60 x 40 BMP of one colour.
picture() { mkdir -p "$(dirname "$1")"; "$CONVERT" -size 60x40 "xc:$2" "BMP3:$1"; }

# run_case LOCALE CODEPAGE: stores $WORK/CODEPAGE/tree, runs the template in
# $WORK/CODEPAGE/script.txt and compares the output with expected.txt, all
# three written in UTF-8 by the caller.
run_case() {
  local locale="$1" cp="$2" dir="$WORK/$2"
  local inputs=() p
  for p in "$dir"/tree/*; do inputs+=("$(winpath "$p")"); done
  export PICTAVO_WINE_LOCALE="$locale"
  "$ROOT/scripts/wine-run.sh" "$tool" create "$(winpath "$dir/names.sfs")" --quiet
  "$ROOT/scripts/wine-run.sh" "$tool" add "$(winpath "$dir/names.sfs")" "${inputs[@]}" --quiet
  iconv -f UTF-8 -t "CP$cp" "$dir/script.txt" > "$dir/script.cp"
  local out
  out="$(run_harness "$harness" "$dll" "$dir/script.cp")" || {
    echo "FAIL: $cp: the harness failed"
    FAILURES=$((FAILURES + 1))
    return
  }
  unset PICTAVO_WINE_LOCALE
  printf '%s\n' "$out" | grep -av '^AddAction' | iconv -f "CP$cp" -t UTF-8 > "$dir/actual.txt"
  expect_output "$dir/expected.txt" "$dir/actual.txt"
}

# Western European: accents and a dash that is not ASCII but is in the code page.
D="$WORK/1252"
picture "$D/tree/Été 2024/Café.bmp" red
picture "$D/tree/Storm – copy (2).bmp" lime
cat > "$D/script.txt" <<'EOF'
object Obj 10 10 60 40
host
exec 1 Obj ""
exec 5 Obj @DIR@\1252\names.sfs "" 0 list
show [list]
exec 3 Obj @DIR@\1252\names.sfs "" 0 "Été 2024\Café.bmp"
shot Obj @DIR@\1252-cafe.png
exec 3 Obj @DIR@\1252\names.sfs "" 0 "ÉTÉ 2024\CAFÉ.BMP"
shot Obj @DIR@\1252-cafe-upper.png
exec 3 Obj @DIR@\1252\names.sfs "" 0 "storm – COPY (2).bmp"
shot Obj @DIR@\1252-storm.png
EOF
cat > "$D/expected.txt" <<'EOF'
nbInitPlugIn title="Pictavo [1.01]" publisher="Pictavo image viewer plug-in, by the Pictavo developers" hint="Pictavo Plugin."
Request 6 <null>
Request 7 "Obj"
exec 1 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[list]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 - OK"
SetVariable "[list]" = "[DIR]Été 2024\r\nStorm – copy (2).bmp\r\n"
exec 5 -> true
show "[list]" = "[DIR]Été 2024\r\nStorm – copy (2).bmp\r\n"
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
EOF
run_case en_US.UTF-8 1252
expect_pixel "1252: Café" "$WORK/1252-cafe.png" 30 20 255 0 0
expect_pixel "1252: CAFÉ in capitals" "$WORK/1252-cafe-upper.png" 30 20 255 0 0
expect_pixel "1252: the dash" "$WORK/1252-storm.png" 30 20 0 255 0

# Greek: two names that differ only in a letter with an accent stay two.
D="$WORK/1253"
picture "$D/tree/Φωτογραφίες/ά.bmp" red
picture "$D/tree/Φωτογραφίες/ό.bmp" blue
cat > "$D/script.txt" <<'EOF'
object Obj 10 10 60 40
host
exec 1 Obj ""
exec 3 Obj @DIR@\1253\names.sfs "" 0 "Φωτογραφίες\ά.bmp"
shot Obj @DIR@\1253-alpha.png
exec 3 Obj @DIR@\1253\names.sfs "" 0 "ΦΩΤΟΓΡΑΦΊΕΣ\ό.bmp"
shot Obj @DIR@\1253-omicron.png
EOF
cat > "$D/expected.txt" <<'EOF'
nbInitPlugIn title="Pictavo [1.01]" publisher="Pictavo image viewer plug-in, by the Pictavo developers" hint="Pictavo Plugin."
Request 6 <null>
Request 7 "Obj"
exec 1 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
EOF
run_case el_GR.UTF-8 1253
expect_pixel "1253: ά" "$WORK/1253-alpha.png" 30 20 255 0 0
expect_pixel "1253: ό through the folder in capitals" "$WORK/1253-omicron.png" 30 20 0 0 255

# Japanese: 表 is 0x95 0x5C in 932; its second byte is no separator. The
# harness escapes every 0x5C byte it prints, so the list below reads "表\紙"
# and "表\\r" for the bytes of 表紙 and 表 followed by CR.
D="$WORK/932"
picture "$D/tree/表紙.bmp" red
picture "$D/tree/表/x.bmp" blue
cat > "$D/script.txt" <<'EOF'
object Obj 10 10 60 40
host
exec 1 Obj ""
exec 5 Obj @DIR@\932\names.sfs "" 0 list
exec 3 Obj @DIR@\932\names.sfs "" 0 "表紙.bmp"
shot Obj @DIR@\932-cover.png
exec 3 Obj @DIR@\932\names.sfs "" 0 "表\x.bmp"
shot Obj @DIR@\932-x.png
EOF
cat > "$D/expected.txt" <<'EOF'
nbInitPlugIn title="Pictavo [1.01]" publisher="Pictavo image viewer plug-in, by the Pictavo developers" hint="Pictavo Plugin."
Request 6 <null>
Request 7 "Obj"
exec 1 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[list]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 - OK"
SetVariable "[list]" = "表\紙.bmp\r\n[DIR]表\\r\n"
exec 5 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
EOF
run_case ja_JP.UTF-8 932
expect_pixel "932: 表紙" "$WORK/932-cover.png" 30 20 255 0 0
expect_pixel "932: through the folder 表" "$WORK/932-x.png" 30 20 0 0 255
finish
