#!/usr/bin/env bash
# passwords.sh HARNESS DLL MAKER TOOL [NATIVE_TOOL]: passwords outside ASCII
# between the tools and the plug-in. The host gives the plug-in its texts in
# the ANSI code page of the locale it runs in, and the tools key a storage
# with the characters typed in the storage's code page: a storage that the
# Linux tool protects with "café" (code page 1252) or a Greek password (1253)
# opens in the plug-in with the same characters, in a locale of that code
# page, and a storage the Windows tool (TOOL, under Wine) protects opens in
# the Linux tool and in the plug-in. A wrong password opens nothing. Without
# the native tool only the Windows tool's storages are tried.
source "$(dirname "${BASH_SOURCE[0]}")/../plugin/harness-lib.sh"
harness="$1" dll="$2" tool="$4" native="${5:-}"
"$CONVERT" -size 60x40 xc:red "BMP3:$WORK/red.bmp"

# linux_storage CODEPAGE STORE PASSWORD: made by the native tool.
linux_storage() {
  printf '%s\n' "$3" >"$WORK/pw.txt"
  "$native" -q --code-page "$1" create "$WORK/$2" --password-file "$WORK/pw.txt" &&
    "$native" -q --code-page "$1" add "$WORK/$2" "$WORK/red.bmp" --password-file "$WORK/pw.txt"
}
# windows_storage LOCALE STORE PASSWORD: made by the Windows tool, in the
# ANSI code page of LOCALE.
windows_storage() {
  printf '%s\n' "$3" >"$WORK/pw.txt"
  local store pw bmp
  store="$(winpath "$WORK/$2")" pw="$(winpath "$WORK/pw.txt")" bmp="$(winpath "$WORK/red.bmp")"
  PICTAVO_WINE_LOCALE="$1" "$ROOT/scripts/wine-run.sh" "$tool" -q create "$store" --password-file "$pw" 2>/dev/null &&
    PICTAVO_WINE_LOCALE="$1" "$ROOT/scripts/wine-run.sh" "$tool" -q add "$store" "$bmp" --password-file "$pw" \
      2>/dev/null
}
# opens_in_plugin LOCALE CODEPAGE STORE PASSWORD WHAT: GetFileList with the
# password, written in UTF-8 here and given in the code page as the host
# gives it, lists the picture; with a wrong password it fails.
opens_in_plugin() {
  local locale="$1" cp="$2" store="$3" password="$4" what="$5" out
  mkdir -p "$WORK/t"
  cat >"$WORK/t/script.txt" <<SCRIPT
object Obj 10 10 60 40
host
exec 1 Obj ""
exec 5 Obj @DIR@\\$store "$password" 0 list
exec 5 Obj @DIR@\\$store "wrong" 0 wronglist
SCRIPT
  if ! iconv -f UTF-8 -t "CP$cp" "$WORK/t/script.txt" >"$WORK/t/script.cp"; then
    echo "FAIL: $what: the script does not fit code page $cp"
    FAILURES=$((FAILURES + 1))
    return
  fi
  export PICTAVO_WINE_LOCALE="$locale"
  # (run_harness writes the script it runs into $WORK: the template lies below.)
  out="$(run_harness "$harness" "$dll" "$WORK/t/script.cp")"
  local rc=$?
  unset PICTAVO_WINE_LOCALE
  if ((rc != 0)) ||
    ! grep -qxF 'SetVariable "[list]" = "red.bmp\r\n"' <<<"$out" ||
    [[ $(grep -c '^exec 5 -> true$' <<<"$out") -ne 1 || $(grep -c '^exec 5 -> false$' <<<"$out") -ne 1 ]]; then
    echo "FAIL: $what: the plug-in did not open it with its password alone:"
    printf '%s\n' "$out" | grep -av '^AddAction' | iconv -f "CP$cp" -t UTF-8
    FAILURES=$((FAILURES + 1))
  fi
}
# opens_in_linux_tool STORE PASSWORD WHAT
opens_in_linux_tool() {
  printf '%s\n' "$2" >"$WORK/pw.txt"
  if ! "$native" -q --code-page 1252 list "$WORK/$1" --password-file "$WORK/pw.txt" | grep -qx red.bmp; then
    echo "FAIL: $3: the Linux tool does not open it"
    FAILURES=$((FAILURES + 1))
  fi
}

if [[ -n $native && -x $native ]]; then
  linux_storage 1252 cafe.sfs "café" || { echo "FAIL: the Linux tool made no storage"; exit 1; }
  opens_in_plugin en_US.UTF-8 1252 cafe.sfs "café" "café by the Linux tool"
  linux_storage 1253 greek.sfs "κωδικός" || { echo "FAIL: the Linux tool made no Greek storage"; exit 1; }
  opens_in_plugin el_GR.UTF-8 1253 greek.sfs "κωδικός" "a Greek password by the Linux tool"
else
  echo "NOTE: no native tool at '$native': the Linux tool's storages are not tried"
fi
windows_storage en_US.UTF-8 wcafe.sfs "crème brûlée" || { echo "FAIL: the Windows tool made no storage"; exit 1; }
opens_in_plugin en_US.UTF-8 1252 wcafe.sfs "crème brûlée" "a password by the Windows tool"
[[ -n $native && -x $native ]] && opens_in_linux_tool wcafe.sfs "crème brûlée" "a password by the Windows tool"
finish
