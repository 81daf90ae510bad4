#!/usr/bin/env bash
# mv and passwd through the real pictavo binary of one build (pictavo.exe
# through the Wine runner) on real files in a temporary folder: files and
# folders renamed and moved (into folders, onto taken names, into themselves,
# names in code pages 1252 and 932), and the storage's password and a stored
# file's own password added, changed and removed, each checked afterwards by
# list, cat and check.
#
# usage: verbs_test.sh BINARY [RUNNER]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" verbs "$1" "${2:-}"

# Wine notes on every start that the volume of Z: has no label; only that
# line is dropped from err. out.txt is the output without carriage returns.
run_with() { # INPUT|- ARGS...
  local input="$1"
  shift
  if [[ $input == - ]]; then
    pv "$@" </dev/null >out 2>err.raw
  else
    printf '%s' "$input" | pv "$@" >out 2>err.raw
  fi
  rc=$?
  grep -v '^wine: Read access denied for device' err.raw >err || true
  tr -d '\r' <out >out.txt
}
run() { run_with - "$@"; }
expect_ok() { # WHAT
  [[ $rc -eq 0 ]] || fail "$1: exit $rc, stderr: $(cat err)"
  [[ ! -s err ]] || fail "$1: unexpected stderr: $(cat err)"
}
expect_fail() { # STATUS PATTERN WHAT
  [[ $rc -eq $1 ]] || fail "$3: exit $rc instead of $1 ($(cat err))"
  grep -q "^pictavo: .*$2" err || fail "$3: stderr lacks \"$2\": $(cat err)"
}
expect_out() { # TEXT WHAT
  grep -qxF -- "$1" out.txt || fail "$2: output lacks the line \"$1\": $(head -c 600 out.txt)"
}
expect_no_out() { # TEXT WHAT
  grep -qxF -- "$1" out.txt && fail "$2: output has the line \"$1\""
}
expect_cat() { # STORE NAME FILE WHAT [options]
  local store="$1" name="$2" file="$3" what="$4"
  shift 4
  run cat "$store" "$name" "$@"
  [[ $rc -eq 0 ]] || fail "$what: cat $name: exit $rc: $(cat err)"
  cmp -s out "$file" || fail "$what: $name does not read back as $file"
}
check_clean() { # STORE WHAT [options]
  local store="$1" what="$2"
  shift 2
  run check "$store" "$@"
  [[ $rc -eq 0 ]] || fail "$what: check: exit $rc: $(cat out.txt err)"
}
no_work_folders() { # WHAT
  compgen -G ".pictavo-*" >/dev/null && fail "$1: left $(ls -d .pictavo-*)"
  compgen -G "*.pictavo-switch" >/dev/null && fail "$1: left a switch record"
}

# --- fixtures -----------------------------------------------------------------
mkdir -p album/deep
head -c 70000 /dev/urandom >photo.bin
printf 'notes of the shoot\n' >notes.txt
head -c 9000 /dev/urandom >album/one.bin
for i in $(seq 300); do echo "line $i of two"; done >album/two.txt
head -c 20000 /dev/urandom >album/deep/three.bin
printf 'key one\n' >pw
printf 'key two\n' >next
printf 'file key\n' >own
printf 'rex\n' >answer

# --- mv -----------------------------------------------------------------------
run create s.pvs -p pw --compression zlib
expect_ok "create s.pvs"
run add s.pvs -p pw photo.bin notes.txt album
expect_ok "add to s.pvs"
run list s.pvs -p pw
order_before="$(cat out.txt)"

run mv s.pvs -p pw notes.txt readme.txt
expect_ok "mv of a file"
run list s.pvs -p pw
[[ "$(cat out.txt)" == "${order_before/notes.txt/readme.txt}" ]] ||
  fail "a rename moved the file in the listing: $(cat out.txt | tr '\n' ' ')"
expect_cat s.pvs readme.txt notes.txt "mv of a file" -p pw
run cat s.pvs notes.txt -p pw
expect_fail 1 "notes.txt: no such file in the storage" "the old name after mv"

run mv s.pvs -p pw album pictures
expect_ok "mv of a folder with contents"
run list s.pvs -p pw -r
# list -r joins paths with the system's separator (backslash on Windows).
sep=/
[[ -n $runner ]] && sep='\'
expect_out "pictures${sep}deep${sep}three.bin" "the moved folder's tree"
expect_no_out "[DIR]album" "the moved folder's old name"
expect_cat s.pvs pictures/deep/three.bin album/deep/three.bin "mv of a folder" -p pw

run mkdir s.pvs --password-file pw box
expect_ok "mkdir box"
run mv s.pvs -p pw photo.bin readme.txt box
expect_ok "mv into a folder"
run list s.pvs -p pw box
[[ "$(sort out.txt | tr '\n' ' ')" == "photo.bin readme.txt " ]] || fail "box holds $(cat out.txt | tr '\n' ' ')"
expect_cat s.pvs box/photo.bin photo.bin "mv into a folder" -p pw

cp s.pvs s.before
run mv s.pvs -p pw box/photo.bin box/README.TXT
expect_fail 1 "box/README.TXT: already exists in the storage" "mv onto an existing name"
run mv s.pvs -p pw pictures pictures/deep/inner
expect_fail 1 "pictures: cannot move a folder into itself" "mv of a folder into its subtree"
run mv s.pvs -p pw pictures pictures/
expect_fail 1 "pictures: cannot move a folder into itself" "mv of a folder into itself"
run mv s.pvs -p pw box/photo.bin missing.txt nofolder
expect_fail 1 "nofolder: no such folder in the storage" "mv of two into a missing folder"
cmp -s s.pvs s.before || fail "a refused mv changed the storage"

# Patterns, and a source that is missing: the others move.
run mv s.pvs -p pw 'box/*.bin' missing.txt /
expect_fail 1 "missing.txt: no such file or folder in the storage" "mv with a missing source"
run list s.pvs -p pw
expect_out "photo.bin" "a pattern moved to the root"
run mv s.pvs -p pw /box/readme.txt pictures/deep/README.txt -v
expect_ok "mv to a new path in another folder"
expect_out "moved box/readme.txt to pictures/deep/README.txt" "mv -v"
check_clean s.pvs "after the moves" -p pw

# Names in code pages (the Windows tool takes names in the system's ANSI
# code page, so natively only). 932: the second byte of 表 is 0x5C.
if [[ -z $runner ]]; then
  printf 'caf\n' >cafe.txt
  run create c1252.pvs
  run add c1252.pvs cafe.txt --name "Été.txt"
  run mkdir c1252.pvs "Crème"
  run mv c1252.pvs "Été.txt" "Crème/Brûlée.txt"
  expect_ok "mv of names in 1252"
  od -An -tx1 -v c1252.pvs | tr -d ' \n' | grep -q "$(printf 'Brûlée.txt' | iconv -t CP1252 | od -An -tx1 | tr -d ' \n')" ||
    fail "the new name is not stored in code page 1252"
  expect_cat c1252.pvs "crème/BRÛLÉE.TXT" cafe.txt "a 1252 name in another case"
  run add c1252.pvs cafe.txt --name "Crème/été.txt"
  run mv c1252.pvs "Crème/été.txt" "Crème/BRÛLÉE.TXT"
  expect_fail 1 "Crème/BRÛLÉE.TXT: already exists in the storage" "a taken 1252 name in another case"

  run --code-page 932 create c932.pvs
  run --code-page 932 add c932.pvs cafe.txt --name "表.txt"
  run --code-page 932 mkdir c932.pvs "表紙"
  run --code-page 932 mv c932.pvs "表.txt" "表紙"
  expect_ok "mv of a 932 name whose second byte is a backslash"
  run --code-page 932 list c932.pvs -r
  expect_out "表紙/表.txt" "the 932 name moved whole"
  run --code-page 932 mv c932.pvs "表紙" "ソ"
  expect_ok "rename of a 932 folder"
  expect_cat c932.pvs "ソ/表.txt" cafe.txt "the 932 file after its folder's rename" --code-page 932
  check_clean c932.pvs "the 932 storage" --code-page 932
fi

# --- passwd -------------------------------------------------------------------
run create p.pvs -p pw --compression zlib
run add p.pvs -p pw photo.bin notes.txt album
run add p.pvs -p pw notes.txt --name secret.txt --file-password-file own
expect_ok "make p.pvs"
run list p.pvs -p pw -r
listing="$(cat out.txt)"
verify_files() { # STORE WHAT [password options]
  local store="$1" what="$2"
  shift 2
  run list "$store" -r "$@"
  [[ $rc -eq 0 && "$(cat out.txt)" == "$listing" ]] || fail "$what: the listing changed: $(cat out.txt err | tr '\n' ' ')"
  expect_cat "$store" photo.bin photo.bin "$what" "$@"
  expect_cat "$store" album/deep/three.bin album/deep/three.bin "$what" "$@"
  expect_cat "$store" album/two.txt album/two.txt "$what" "$@"
}

run passwd p.pvs -p pw --new-password-file next
expect_ok "passwd change"
expect_out "p.pvs: password changed" "passwd change"
no_work_folders "passwd change"
run list p.pvs -p pw
expect_fail 1 "p.pvs: wrong password" "the old password after a change"
verify_files p.pvs "after a change" -p next
expect_cat p.pvs secret.txt notes.txt "a file's own password after the storage's change" -p next --file-password-file own
check_clean p.pvs "after a change" -p next --file-password-file own

cp p.pvs p.before
run passwd p.pvs -p pw --new-password-file pw
expect_fail 1 "p.pvs: wrong password" "passwd with a wrong old password"
cmp -s p.pvs p.before || fail "a refused passwd changed the storage"
no_work_folders "a refused passwd"

run passwd p.pvs -p next --remove
expect_ok "passwd --remove"
expect_out "p.pvs: password removed" "passwd --remove"
run info p.pvs
expect_out "password               no" "info after passwd --remove"
verify_files p.pvs "after --remove"

run passwd p.pvs --new-password-file pw --question "first pet?" --answer-file answer
expect_ok "passwd adding a password"
expect_out "p.pvs: password added" "passwd adding a password"
run info p.pvs -p pw
expect_out "password               yes (the storage is enciphered)" "info after adding a password"
verify_files p.pvs "after adding a password" -p pw

# Both passwords from standard input, the old one's line first.
run_with $'key one\nkey three\n' passwd p.pvs -p - --new-password-file -
[[ $rc -eq 0 ]] || fail "passwd from standard input: exit $rc: $(cat err)"
grep -q "^pictavo: note: p.pvs: its reminder question is not kept" err ||
  fail "passwd says nothing of the question it drops: $(cat err)"
printf 'key three\n' >third
verify_files p.pvs "after a change from standard input" -p third
check_clean p.pvs "after a change from standard input" -p third --file-password-file own

# A stored file's own password.
run passwd p.pvs -p third secret.txt --file-password-file own --new-password-file next
expect_ok "passwd of a stored file"
expect_out "secret.txt: password changed" "passwd of a stored file"
expect_cat p.pvs secret.txt notes.txt "a file's new password" -p third --file-password-file next
run cat p.pvs secret.txt -p third --file-password-file own
expect_fail 1 "wrong password for secret.txt" "a file's old password"
cp p.pvs p.before
run passwd p.pvs -p third secret.txt --file-password-file own --new-password-file pw
expect_fail 1 "p.pvs: wrong password for secret.txt" "passwd of a stored file with a wrong password"
cmp -s p.pvs p.before || fail "a refused file passwd changed the storage"
run passwd p.pvs -p third secret.txt --file-password-file next --remove
expect_ok "passwd --remove of a stored file"
expect_cat p.pvs secret.txt notes.txt "a file without its own password" -p third
run passwd p.pvs -p third notes.txt --new-password-file own
expect_ok "passwd adding a stored file's password"
expect_cat p.pvs notes.txt notes.txt "a file given its own password" -p third --file-password-file own
run passwd p.pvs -p third album --new-password-file own
expect_fail 1 "album: is a folder, not a file" "passwd of a folder"
verify_files p.pvs "after the files' passwords" -p third
check_clean p.pvs "after the files' passwords" -p third

# Usage: no new password without a terminal, --remove with a new password.
run passwd p.pvs -p third
expect_fail 2 "give the new password with --new-password-file" "passwd without a new password"
run passwd p.pvs -p third --remove --new-password-file pw
[[ $rc -eq 2 ]] || fail "--remove with --new-password-file: exit $rc"

# A split storage keeps its parts.
run create q.pvs -p pw --part-size 40000
run add q.pvs -p pw photo.bin notes.txt album
run passwd q.pvs -p pw --new-password-file next
expect_ok "passwd of a split storage"
[[ -e q.pvs1 && -e q.pvs2 ]] || fail "the split storage lost its parts: $(ls q.pvs*)"
expect_cat q.pvs photo.bin photo.bin "a split storage after passwd" -p next
check_clean q.pvs "a split storage after passwd" -p next
no_work_folders "passwd of a split storage"

finish
