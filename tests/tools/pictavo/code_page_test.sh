#!/usr/bin/env bash
# Names in the storage's code page, end to end through the native pictavo
# binary: a table of names per code page goes through add, list, cat and
# extract and comes back byte for byte (the stored bytes are those of the code
# page, as iconv spells them); pairs of names stay two entries or fold to one
# exactly as Windows would on that code page; double-byte names whose second
# byte is 0x5C stay whole; a name the code page cannot hold is named and left
# out while the others are added; messages show names in UTF-8.
#
# usage: code_page_test.sh BINARY [RUNNER]
# With a runner (Wine for pictavo.exe) the Windows tool takes the same names
# from its wide command line and from the file system; its listings end lines
# with CR LF and separate stored paths with backslashes, and Wine may add
# lines of its own to standard error: those are read as the Linux tool's.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "code pages" "$1" "${2:-}"

run() {
  ${runner:+"$runner"} "$bin" "$@" </dev/null >out 2>err
  rc=$?
  if [[ -n $runner ]]; then
    sed -i '/^wine: /d; s|\\|/|g' err
    [[ " $* " == *" list "* ]] && sed -i 's/\r$//; s|\\|/|g' out
  fi
}
expect_ok() { # WHAT
  [[ $rc -eq 0 && ! -s err ]] || fail "$1: exit $rc, stderr: $(cat err)"
}
# The UTF-8 name's bytes in code page N, as hex.
stored_hex() { printf '%s' "$2" | iconv -f UTF-8 -t "CP$1" | od -An -tx1 | tr -d ' \n'; }
storage_holds() { # STORE HEX
  od -An -tx1 -v "$1" | tr -d ' \n' | grep -q "$2"
}
# Standard error is UTF-8 text (no raw code-page bytes).
expect_utf8_err() { # WHAT
  iconv -f UTF-8 -t UTF-8 err >/dev/null 2>&1 || fail "$1: stderr is not UTF-8: $(od -c err | head -3)"
}

# ---- round trip: code page, then names (folders end in /) -------------------
declare -A names=(
  [1250]="Łódź.jpg|Žluťoučký kůň.png|Kraków/Wawel ść.jpg"
  [1251]="Фотографии.jpg|Ёлка я.png|Москва/Кремль.jpg"
  [1252]="Été 2024.jpg|Málaga – copy (2).jpg|Café/crème brûlée.jpg|ÿœ€.txt"
  [1253]="Φωτογραφίες.jpg|ά.txt|ό.txt|Αθήνα/Ακρόπολη.jpg"
  [1256]="صور.jpg|ء.txt|ل.txt|مجلد/ملف.jpg"
  [932]="表紙.jpg|表.txt|ア.txt|ヂ.txt|ﾊﾝｶｸ.jpg|表/x.txt|ソ/能.txt"
  [950]="功課.txt|照片.jpg|許/功.txt"
)
for cp in 1250 1251 1252 1253 1256 932 950; do
  dir="in$cp"
  mkdir -p "$dir"
  IFS='|' read -r -a list <<<"${names[$cp]}"
  for name in "${list[@]}"; do
    mkdir -p "$dir/$(dirname "$name")"
    printf 'content of %s\n' "$name" >"$dir/$name"
  done
  store="s$cp.pvs"
  run create "$store"
  run --code-page "$cp" add "$store" "$dir"/*
  expect_ok "$cp: add"
  run --code-page "$cp" list "$store" -r
  cp out listed
  for name in "${list[@]}"; do
    grep -qxF -- "$name" listed || fail "$cp: list lacks $name: $(cat listed)"
    storage_holds "$store" "$(stored_hex "$cp" "$(basename "$name")")" ||
      fail "$cp: $name is not stored in code page $cp"
    run --code-page "$cp" cat "$store" "$name"
    [[ $rc -eq 0 && "$(cat out)" == "content of $name" ]] || fail "$cp: cat $name: exit $rc: $(cat out err)"
  done
  # Every entry once: nothing split in two, nothing folded together.
  entries=$(wc -l <listed)
  files=${#list[@]}
  folders=$(for n in "${list[@]}"; do [[ $n == */* ]] && echo "${n%%/*}"; done | sort -u | wc -l)
  [[ $entries -eq $((files + folders)) ]] || fail "$cp: $entries entries listed for $files files in $folders folders: $(cat listed)"
  run --code-page "$cp" extract "$store" -C "out$cp"
  expect_ok "$cp: extract"
  diff -r "$dir" "out$cp" >/dev/null || fail "$cp: extracted tree differs: $(diff -r "$dir" "out$cp" 2>&1 | head -5)"
  run --code-page "$cp" check "$store"
  [[ $rc -eq 0 ]] || fail "$cp: check: $(cat out err)"
done

# ---- double-byte names whose second byte is 0x5C ---------------------------
# 表 is 95 5C in 932 and 功 A5 5C in 950: one name each, never a folder of its
# first byte.
run --code-page 932 list s932.pvs
grep -qxF '表.txt' out && ! grep -q 'DIR.*\\x95' out || fail "932: 表.txt is not one name: $(cat out)"
run --code-page 932 cat s932.pvs '表/X.TXT'
[[ $rc -eq 0 && "$(cat out)" == "content of 表/x.txt" ]] || fail "932: cat 表/X.TXT: exit $rc: $(cat err)"
run --code-page 932 cat s932.pvs '\表\x.txt'
[[ $rc -eq 0 ]] || fail "932: cat with backslashes: exit $rc: $(cat err)"
run --code-page 932 list s932.pvs '表'
[[ $(cat out) == "x.txt" ]] || fail "932: list of the folder 表: $(cat out err)"
run --code-page 932 list s932.pvs '?.txt'
grep -qxF '表.txt' out && grep -qxF 'ア.txt' out || fail "932: ? is one character: $(cat out)"
run --code-page 950 extract s950.pvs '功課.txt' -C one950
[[ -f "one950/功課.txt" ]] || fail "950: extract of 功課.txt: $(find one950 2>&1) $(cat err)"

# ---- pairs that stay two and pairs that fold to one -------------------------
# code page | first | second | one (1) or two (2) entries
pairs=(
  "1250|Ł.txt|ł.txt|1"
  "1251|Я.txt|я.txt|1"
  "1252|Été.txt|éTÉ.txt|1"
  "1252|×.txt|÷.txt|2"
  "1253|ά.txt|ό.txt|2"
  "1253|ά.txt|Ά.txt|1"
  "1253|σ.txt|ς.txt|2"
  "1256|ء.txt|ل.txt|2"
  "932|ア.txt|ヂ.txt|2"
  "932|Ａ.txt|ａ.txt|1"
  "950|功.txt|功.TXT|1"
)
for row in "${pairs[@]}"; do
  IFS='|' read -r cp a b expected <<<"$row"
  rm -rf pair pair.pvs && mkdir pair
  echo "first" >"pair/$a"
  echo "second" >"pair/$b"
  run create pair.pvs
  run --code-page "$cp" add pair.pvs "pair/$a"
  run --code-page "$cp" add pair.pvs "pair/$b"
  expect_ok "$cp: add $b after $a"
  run --code-page "$cp" list pair.pvs
  [[ $(wc -l <out) -eq $expected ]] || fail "$cp: $a and $b give $(wc -l <out) entries, not $expected: $(cat out)"
  run --code-page "$cp" cat pair.pvs "$a"
  want=$([[ $expected -eq 1 ]] && echo second || echo first)
  [[ "$(cat out)" == "$want" ]] || fail "$cp: cat $a after adding $b: $(cat out err)"
  if [[ $expected -eq 1 ]]; then
    # Given together they are refused, named as typed.
    run --code-page "$cp" add pair.pvs "pair/$a" "pair/$b"
    [[ $rc -eq 2 ]] && grep -qF "is given twice" err || fail "$cp: $a and $b together: exit $rc: $(cat err)"
    grep -qF "\"$b\"" err || fail "$cp: the message does not name $b as typed: $(cat err)"
    expect_utf8_err "$cp: given twice"
  fi
done

# ---- names the code page cannot hold ---------------------------------------
mkdir -p mixed/tree
echo a >"mixed/Я.txt"
echo b >"mixed/ok.txt"
echo c >"mixed/tree/Ж.txt"
echo d >"mixed/tree/fine.txt"
run create m.pvs
run --code-page 1253 add m.pvs "mixed/Я.txt" mixed/ok.txt mixed/tree
[[ $rc -eq 1 ]] || fail "unholdable names: exit $rc instead of 1"
grep -qF "mixed/Я.txt: skipped: its name cannot be stored in code page 1253" err || fail "Я.txt not named: $(cat err)"
grep -qF "mixed/tree/Ж.txt: skipped" err || fail "Ж.txt in a tree not named: $(cat err)"
expect_utf8_err "unholdable names"
run --code-page 1253 list m.pvs -r
[[ "$(sort out | tr '\n' ' ')" == "[DIR]tree ok.txt tree/fine.txt " ]] || fail "what was added beside them: $(cat out)"

# ---- messages show stored paths with / and names as typed -------------------
run --code-page 1252 cat s1252.pvs "Café/nothing é.jpg"
[[ $rc -ne 0 ]] && grep -qF "Café/nothing é.jpg" err || fail "a missing name is not shown as typed: $(cat err)"
expect_utf8_err "missing name"
run --code-page 932 cat s932.pvs '表/none.txt'
grep -qF "表/none.txt" err || fail "932: a missing name in 表 is not shown as typed: $(cat err)"

# ---- the storage's own name in messages, as typed --------------------------
# (The Windows tool opens it by its name in the ANSI code page.)
store="Été – crème.pvs"
echo "right one" >right.pw
echo "wrong one" >wrong.pw
run create "$store" --password-file right.pw
expect_ok "create $store"
run list "$store" --password-file wrong.pw
[[ $rc -eq 1 ]] && grep -qF "pictavo: $store: wrong password" err || fail "$store: wrong password: exit $rc: $(cat err)"
expect_utf8_err "the storage's name"
run info "$store" --password-file right.pw
[[ $rc -eq 0 ]] && grep -qF "$store" out || fail "info does not name $store as typed: $(cat out err)"

# ---- passwords outside ASCII ------------------------------------------------
# A password is the bytes the plug-in is given for the same characters: in
# the storage's code page. A password file in that code page (no UTF-8)
# gives the same bytes; characters the code page cannot hold are refused.
printf 'café\n' >cafe.pw
printf 'caf\xe9\n' >cafe1252.pw
printf '\xef\xbb\xbfcafé\n' >cafe-bom.pw
run --code-page 1252 create cafe.pvs --password-file cafe.pw
expect_ok "create with café"
for pw in cafe.pw cafe1252.pw cafe-bom.pw; do
  run --code-page 1252 list cafe.pvs --password-file "$pw"
  expect_ok "café opened with $pw"
done
printf 'κωδικός\n' >greek.pw
printf '\xea\xf9\xe4\xe9\xea\xfc\xf2\n' >greek1253.pw
run --code-page 1252 create greek.pvs --password-file greek.pw
[[ $rc -eq 1 ]] && grep -qF "the password holds a character that code page 1252 cannot hold" err ||
  fail "a Greek password in 1252: exit $rc: $(cat err)"
[[ ! -e greek.pvs ]] || fail "a storage was made with a refused password"
run --code-page 1253 create greek.pvs --password-file greek.pw
expect_ok "create with a Greek password in 1253"
run --code-page 1253 list greek.pvs --password-file greek1253.pw
expect_ok "the Greek password opened by its 1253 bytes"
run --code-page 1252 list cafe.pvs --password-file greek.pw
[[ $rc -eq 1 ]] && grep -qF "cannot hold" err || fail "an unholdable password for an open: exit $rc: $(cat err)"

finish
