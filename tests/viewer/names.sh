#!/usr/bin/env bash
# names.sh HARNESS DLL MAKER: names outside ASCII between the storage engine
# and the plug-in, both under Wine in a locale whose ANSI code page the
# storage's names take (Wine takes the code page from the locale's name).
# make-test-storage stores pictures under names read from a list, and the
# plug-in reads a harness script; both are written here in UTF-8 and reach
# the programs in that code page, as the host's texts do. GetFileList must give the stored names byte for byte, and Load must find
# each picture by its name (also in other letter case, and through folders
# whose double-byte names hold a 0x5C byte): every picture has its own colour.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
harness="$1" dll="$2" maker="$3"

# A 60 x 40 BMP of each colour.
for c in red lime blue; do "$CONVERT" -size 60x40 "xc:$c" "BMP3:$WORK/$c.bmp"; done

# entry NAME [COLOUR]: a line of the list of entries (a folder without colour).
entry() { if (($# == 2)); then printf '%s\t%s\n' "$1" "$(winpath "$WORK/$2.bmp")"; else printf '%s\n' "$1"; fi; }

# run_case LOCALE CODEPAGE: makes $WORK/CODEPAGE/names.sfs of the entries in
# list.txt, runs the template script.txt and compares the output with
# expected.txt, all three written in UTF-8 by the caller.
run_case() {
  local locale="$1" cp="$2" dir="$WORK/$2"
  iconv -f UTF-8 -t "CP$cp" "$dir/list.txt" > "$dir/list.cp" || return 1
  export PICTAVO_WINE_LOCALE="$locale"
  local out=""
  "$ROOT/scripts/wine-run.sh" "$maker" "$(winpath "$dir/names.sfs")" --names "$(winpath "$dir/list.cp")" 2>/dev/null &&
    iconv -f UTF-8 -t "CP$cp" "$dir/script.txt" > "$dir/script.cp" &&
    out="$(run_harness "$harness" "$dll" "$dir/script.cp")"
  local rc=$?
  unset PICTAVO_WINE_LOCALE
  if ((rc != 0)); then
    echo "FAIL: $cp: the storage or the harness failed"
    FAILURES=$((FAILURES + 1))
    return
  fi
  printf '%s\n' "$out" | grep -av '^AddAction' | iconv -f "CP$cp" -t UTF-8 > "$dir/actual.txt"
  expect_output "$dir/expected.txt" "$dir/actual.txt"
}

# Western European: accents and a dash that is not ASCII but is in the code page.
D="$WORK/1252"
mkdir -p "$D"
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
SetVariable "[list]" = "Storm – copy (2).bmp\r\n[DIR]Été 2024\r\n"
exec 5 -> true
show "[list]" = "Storm – copy (2).bmp\r\n[DIR]Été 2024\r\n"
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
{ entry "Été 2024"; entry "Été 2024\Café.bmp" red; entry "Storm – copy (2).bmp" lime; } > "$D/list.txt"
run_case en_US.UTF-8 1252
expect_pixel "1252: Café" "$WORK/1252-cafe.png" 30 20 255 0 0
expect_pixel "1252: CAFÉ in capitals" "$WORK/1252-cafe-upper.png" 30 20 255 0 0
expect_pixel "1252: the dash" "$WORK/1252-storm.png" 30 20 0 255 0

# Greek: two names that differ only in a letter with an accent stay two.
D="$WORK/1253"
mkdir -p "$D"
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
{ entry "Φωτογραφίες"; entry "Φωτογραφίες\ά.bmp" red; entry "Φωτογραφίες\ό.bmp" blue; } > "$D/list.txt"
run_case el_GR.UTF-8 1253
expect_pixel "1253: ά" "$WORK/1253-alpha.png" 30 20 255 0 0
expect_pixel "1253: ό through the folder in capitals" "$WORK/1253-omicron.png" 30 20 0 0 255

# Japanese: 表 is 0x95 0x5C in 932; its second byte is no separator. The
# harness escapes every 0x5C byte it prints, so the list below reads "表\\r"
# and "表\紙" for the bytes of 表 followed by CR and of 表紙.
D="$WORK/932"
mkdir -p "$D"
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
SetVariable "[list]" = "[DIR]表\\r\n表\紙.bmp\r\n"
exec 5 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
SetVariable "[Obj.PictavoLastError]" = <null>
SetVariable "[Obj.PictavoLastError]" = "000 Ok"
exec 3 -> true
EOF
{ entry "表紙.bmp" red; entry "表"; entry "表\x.bmp" blue; } > "$D/list.txt"
run_case ja_JP.UTF-8 932
expect_pixel "932: 表紙" "$WORK/932-cover.png" 30 20 255 0 0
expect_pixel "932: through the folder 表" "$WORK/932-x.png" 30 20 0 0 255
finish
