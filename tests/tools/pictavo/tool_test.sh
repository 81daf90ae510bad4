#!/usr/bin/env bash
# Drives the real pictavo binary of one build (pictavo.exe through the Wine
# runner) on real files in a temporary folder: images made by ImageMagick and
# shipped with it, a licence text, and files built from them.
#
# usage: tool_test.sh GROUP BINARY [RUNNER]
# Each group is one CTest test; it prints a line per failed expectation and
# exits 1 when there was one.
group="$1"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$group" "$2" "${3:-}"

expect_same() { # FILE1 FILE2 WHAT
  cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"
}
# Types LINE... into a terminal program run by script, each line only once
# the Nth prompt matching PATTERN stands in tty.out, as a person would.
type_at_prompts() { # PATTERN LINE...
  local pattern="$1" n=0 waited
  shift
  for line in "$@"; do
    n=$((n + 1))
    for ((waited = 0; waited < 300; waited++)); do
      [[ $(grep -c -- "$pattern" tty.out 2>/dev/null) -ge $n ]] && break
      sleep 0.1
    done
    printf '%s\n' "$line"
  done
  sleep 1
}
# list ends its lines with LF here and CR LF in the Windows build.
expect_list() { # EXPECTED (lines separated by |) WHAT
  local want
  want="$(printf '%s' "$1" | tr '|' '\n' | sed "s/\$/${runner:+\r}/")"
  [[ "$(cat out)" == "$want" ]] || fail "$2: list is $(od -c out | head -5)"
}

# --- fixtures -----------------------------------------------------------------
convert -seed 7 -size 640x480 plasma:fractal photo.jpg
convert logo: logo.png
icon=/usr/share/icons/hicolor/48x48/apps/display-im6.q16.png
if [[ -f $icon ]]; then cp "$icon" icon.png; else convert rose: icon.png; fi
cp /usr/share/common-licenses/GPL-3 licence.txt
# Text and images over several blocks of every block size (up to 1.5 MiB).
for _ in $(seq 40); do cat licence.txt logo.png; done >mixed.bin
echo "secret one" >store.pw
echo "other" >wrong.pw
echo "file key" >file.pw

new_storage() { # NAME [create options]
  local name="$1"
  shift
  run create "$name" "$@"
  expect_ok "create $name"
}
check_clean() { # STORE [options]
  run check "$@"
  [[ $rc -eq 0 ]] || fail "check $1: exit $rc: $(cat out err)"
  expect_out "no problems found" "check $1"
}

# --- groups -------------------------------------------------------------------

# Listing in directory order, in the file list action's format.
group_list() {
  new_storage s.pvs
  run list s.pvs
  expect_ok "list of an empty storage"
  [[ ! -s out ]] || fail "an empty storage lists something"
  run add s.pvs licence.txt --name a.txt
  expect_ok "add a.txt"
  run mkdir s.pvs b
  expect_ok "mkdir b"
  run add s.pvs icon.png --name c.png
  run add s.pvs photo.jpg --name d.jpg
  run add s.pvs licence.txt --name e.txt
  # Five entries in the root come back in the order 1, 3, 4, 2, 0 of creation.
  run list s.pvs
  expect_ok "list"
  expect_list '[DIR]b|d.jpg|e.txt|c.png|a.txt' "root listing"
  run list s.pvs --long
  expect_ok "list --long"
  expect_out "$(stat -c %s photo.jpg) .* store .* d.jpg" "long line of d.jpg"
  expect_out "^ *- *- -  *- .*\[DIR\]b" "long line of a folder"
  run list s.pvs /b
  expect_ok "list of an empty folder"
  [[ ! -s out ]] || fail "an empty folder lists something"
  # A file is listed as its own entry, as ls and tar t show one.
  run list s.pvs d.jpg
  expect_ok "list of a file"
  expect_list 'd.jpg' "list of a file"
  run list s.pvs nowhere
  expect_fail 1 "nowhere: no such file or folder in the storage" "list of a missing name"
}

# Every compression type by name and by code, byte-exact through cat and
# extract, and blocks that check clean.
group_compression() {
  new_storage s.pvs --compression bzip2
  local types=(store zlib-fast zlib 3 ppmd-max 5 ppmd-fast bzip2-fast bzip2 bzip2-max)
  local shown=(store zlib-fast zlib ppmd ppmd-max zlib-max ppmd-fast bzip2-fast bzip2 bzip2-max)
  for i in "${!types[@]}"; do
    run add s.pvs mixed.bin --name "mixed.$i" --compression "${types[$i]}"
    expect_ok "add with ${types[$i]}"
  done
  run add s.pvs photo.jpg logo.png licence.txt
  expect_ok "add with the storage's default"
  run list s.pvs --long
  for i in "${!shown[@]}"; do expect_out " ${shown[$i]} .* mixed\.$i" "type of mixed.$i"; done
  expect_out " bzip2 .* logo.png" "the default type"
  for i in "${!types[@]}"; do
    run cat s.pvs "mixed.$i"
    expect_same out mixed.bin "cat mixed.$i"
  done
  run extract s.pvs photo.jpg logo.png licence.txt -C out.d
  expect_ok "extract"
  for f in photo.jpg logo.png licence.txt; do expect_same "out.d/$f" "$f" "extract $f"; done
  check_clean s.pvs
  expect_out "13 files (12 compressed" "compressed files counted by check"
  run add s.pvs mixed.bin --compression 12
  expect_fail 2 "unknown compression type" "a type beyond 9"
  # A plain stored file beginning like a compressed one would not read back.
  { printf 'AACS'; head -c 300 licence.txt; } >fake.bin
  run add s.pvs fake.bin --compression store
  expect_fail 1 "AACS" "plain file with the compressed signature"
  run add s.pvs fake.bin --compression zlib
  expect_ok "the same file compressed"
  run cat s.pvs fake.bin
  expect_same out fake.bin "cat of the file with the signature"
}

# Files larger than one whole Write go in pieces of whole blocks.
group_large() {
  for _ in $(seq 5); do cat mixed.bin; done >five.bin
  for _ in $(seq 7); do cat five.bin; done >large.bin # about 70 MB
  new_storage s.pvs
  run add s.pvs large.bin --compression zlib-max
  expect_ok "add 70 MB with 1.5 MiB blocks"
  run add s.pvs large.bin --name plain.bin
  expect_ok "add 70 MB plain"
  run cat s.pvs large.bin
  expect_same out large.bin "cat of the compressed large file"
  run cat s.pvs plain.bin
  expect_same out large.bin "cat of the plain large file"
  check_clean s.pvs

  # More files in one call than the page-map cache holds: none of their
  # pages may be left owned by nothing.
  mkdir many
  for i in $(seq 130); do head -c $((5000 + i * 700)) mixed.bin >many/f$i.bin; done
  for type in store zlib; do
    new_storage m-$type.pvs
    run add m-$type.pvs many/*.bin --compression $type
    expect_ok "add 130 files ($type)"
    check_clean m-$type.pvs
    run cat m-$type.pvs f130.bin
    expect_same out many/f130.bin "cat of the 130th file ($type)"
  done
}

# Folders: creation, stored names with either separator, extraction as a tree.
group_folders() {
  new_storage s.pvs --compression zlib
  run mkdir s.pvs pics
  expect_ok "mkdir pics"
  run mkdir s.pvs pics/2024
  expect_ok "mkdir pics/2024"
  run add s.pvs photo.jpg icon.png --name 'pics\2024\'
  expect_ok "add into a folder"
  run add s.pvs logo.png --name pics/cover.png
  expect_ok "add under a given name"
  run list s.pvs pics
  grep -qx '\[DIR\]2024' out.txt && grep -qx 'cover.png' out.txt || fail "listing of pics: $(cat out)"
  run cat s.pvs 'pics\2024\icon.png'
  expect_same out icon.png "cat with backslashes"
  run cat s.pvs /pics/2024/photo.jpg
  expect_same out photo.jpg "cat with slashes"
  run cat s.pvs pics
  expect_fail 1 "pics: is a folder" "cat of a folder"
  run mkdir s.pvs pics
  expect_fail 1 "already exists" "mkdir of an existing name"
  run mkdir s.pvs none/sub
  expect_fail 1 "no such folder" "mkdir below a missing folder"
  run add s.pvs photo.jpg --name pics
  expect_fail 1 "is a folder" "a file replacing a folder"
  run add s.pvs photo.jpg --name pics/cover.png/x.jpg
  expect_fail 1 "is not a folder" "a file below a file"
  run add s.pvs photo.jpg icon.png --name one.jpg
  expect_fail 2 "separator" "--name of one file for two"
  run add s.pvs photo.jpg --name ../up.jpg
  expect_fail 2 "invalid stored name" "a name that climbs"
  run extract s.pvs -C tree
  expect_ok "extract all"
  mkdir -p want/pics/2024
  cp photo.jpg icon.png want/pics/2024/
  cp logo.png want/pics/cover.png
  diff -r want tree >/dev/null || fail "extracted tree differs: $(diff -r want tree | head -3)"
  run extract s.pvs pics/2024 -C part
  expect_ok "extract one folder"
  expect_same part/pics/2024/icon.png icon.png "extract of a folder keeps its path"
  check_clean s.pvs
  expect_out "2 folders" "folders counted by check"
  # A folder argument adds its tree under the folder's own name: nested and
  # empty folders kept, a link to a folder named and not followed, a link to
  # a file stored as the file. Extraction gives the same tree back.
  rm -rf tree tree-out
  mkdir -p tree/pics/2024/jan tree/pics/empty
  cp photo.jpg tree/pics/; cp logo.png tree/pics/2024/; cp licence.txt tree/pics/2024/jan/
  new_storage t.pvs --compression zlib-fast
  if [[ -z $runner ]]; then
    ln -s .. tree/pics/2024/up
    ln -s ../photo.jpg tree/pics/2024/same.jpg
  fi
  run add t.pvs tree/pics/
  [[ $rc -eq 0 ]] || fail "add of a folder: exit $rc: $(cat err)"
  if [[ -z $runner ]]; then
    grep -q "pics/2024/up: skipped: a link to a folder is not followed" err || fail "the link to a folder: $(cat err)"
  fi
  run list t.pvs pics
  [[ $(sort out.txt | tr '\n' '|') == "[DIR]2024|[DIR]empty|photo.jpg|" ]] ||
    fail "the folder's own name is the top stored folder: $(cat out.txt)"
  run extract t.pvs -C tree-out
  expect_ok "extract of an added tree"
  if [[ -z $runner ]]; then
    rm tree/pics/2024/up
    expect_same tree-out/pics/2024/same.jpg photo.jpg "a link to a file is stored as the file"
    rm tree/pics/2024/same.jpg tree-out/pics/2024/same.jpg
  fi
  diff -r tree/pics tree-out/pics >/dev/null || fail "tree differs after the round trip: $(diff -r tree/pics tree-out/pics | head -3)"
  [[ -d tree-out/pics/empty ]] || fail "the empty folder was not kept"
  run add t.pvs tree/pics --name albums/
  run list t.pvs albums/pics/2024/jan
  expect_list "licence.txt" "--name puts the tree in a folder"

}

# Patterns in the last component of a stored name (the directory's own
# wildcard rules), and list -r. The work folder holds files that the
# patterns would match too: a program that let its C runtime expand them
# would get other arguments.
group_patterns() {
  new_storage s.pvs --compression zlib-fast
  run add s.pvs photo.jpg logo.png icon.png
  run add s.pvs photo.jpg icon.png --name pics/2024/
  run add s.pvs logo.png --name pics/cover.png
  run mkdir s.pvs pics/empty
  local pattern want sorted
  while IFS='|' read -r pattern want; do
    run list s.pvs "$pattern"
    sorted="$(sort out.txt | tr '\n' ' ')"
    [[ $rc -eq 0 && "$sorted" == "$want " ]] || fail "list '$pattern': exit $rc, '$sorted' $(cat err)"
  done <<'CASES'
*.png|icon.png logo.png
*.PNG|icon.png logo.png
?ogo.*|logo.png
pics/*|[DIR]2024 [DIR]empty cover.png
pics\2024\*.jpg|photo.jpg
*.*|[DIR]pics icon.png logo.png photo.jpg
CASES
  run list s.pvs '*.gif'
  expect_fail 1 "\*.gif: matches nothing in the storage" "a pattern that matches nothing"
  run list -r s.pvs
  sorted="$(sort out.txt | tr '\n' ' ')"
  [[ "$sorted" == "[DIR]pics [DIR]pics/2024 [DIR]pics/empty icon.png logo.png photo.jpg pics/2024/icon.png pics/2024/photo.jpg pics/cover.png " ]] ||
    [[ -n $runner && "$sorted" == "$(echo "$sorted" | tr '/' '\\')" ]] || fail "list -r: $sorted"
  run list -r --long s.pvs pics/2024
  grep -q " pics[/\\]2024[/\\]photo.jpg$" out.txt && grep -q "2 files, 0 folders" out.txt || fail "list -r --long: $(cat out.txt)"

  # cat gives the matched files one after the other, in listing order.
  run list s.pvs '*.png'
  local name
  : >want.bin
  while read -r name; do cat "$name" >>want.bin; done <out.txt
  run cat s.pvs '*.png'
  expect_same out want.bin "cat of a pattern"
  run cat s.pvs 'pics/e*'
  expect_fail 1 "matches no file in the storage" "cat of a pattern that matches only a folder"

  run extract s.pvs '*.png' 'pics/2024/*.jpg' 'none*' -C x
  [[ $rc -eq 1 ]] || fail "extract with a pattern that matches nothing: exit $rc"
  grep -q "none\*: matches nothing in the storage" err || fail "the pattern that matched nothing: $(cat err)"
  expect_same x/logo.png logo.png "extract of a pattern"
  expect_same x/pics/2024/photo.jpg photo.jpg "extract of a pattern in a folder keeps the path"
  [[ -e x/photo.jpg || -e x/pics/2024/icon.png ]] && fail "extract took more than the patterns matched"

  run rm s.pvs 'pics/*'
  [[ $rc -eq 1 ]] || fail "rm of a pattern with a full folder: exit $rc"
  grep -q "2024: the folder is not empty" err || fail "rm of a pattern: $(cat err)"
  run list s.pvs pics
  expect_list "[DIR]2024" "rm of a pattern removes the files and empty folders it matches"
  run rm -r s.pvs 'PI*'
  expect_ok "rm -r of a pattern"
  run list s.pvs
  [[ "$(sort out.txt | tr '\n' ' ')" == "icon.png logo.png photo.jpg " ]] || fail "after rm -r: $(cat out.txt)"
  check_clean s.pvs

  # The walks down the tree stop at a depth no real tree has, with an error.
  new_storage deep.pvs
  run mkdir -p deep.pvs "$(printf 'd/%.0s' {1..1001})d"
  expect_ok "mkdir -p of 1002 nested folders"
  run list -r deep.pvs
  expect_fail 1 "folders nested deeper than 1000" "list -r of a tree too deep"
  run compact deep.pvs
  expect_fail 1 "folders nested deeper than 1000" "compact of a tree too deep"
}

# Storage and stored-file passwords: files, standard input, none, wrong ones.
group_passwords() {
  run create s.pvs --password-file store.pw --question "colour?" --answer-file wrong.pw --compression ppmd
  expect_ok "create with a password"
  run add s.pvs photo.jpg
  expect_fail 1 "encrypted: give its password with --password-file" "no password and no terminal"
  run add s.pvs photo.jpg licence.txt --password-file store.pw
  expect_ok "add with the password"
  run_stdin "secret one" add s.pvs logo.png --password-file - --file-password-file file.pw
  expect_ok "add a file with its own password, storage password on standard input"
  run list s.pvs --password-file wrong.pw
  expect_fail 1 "s.pvs: wrong password" "wrong storage password"
  run list s.pvs --password-file store.pw --long
  expect_ok "list"
  expect_out " P .*logo.png" "password flag"
  run cat s.pvs photo.jpg --password-file store.pw
  expect_same out photo.jpg "cat from an encrypted storage"
  run cat s.pvs logo.png --password-file store.pw
  expect_fail 1 "own password: give it with --file-password-file" "stored file password missing"
  run cat s.pvs logo.png --password-file store.pw --file-password-file wrong.pw
  expect_fail 1 "s.pvs: wrong password for logo.png" "stored file password wrong"
  run cat s.pvs logo.png --password-file store.pw --file-password-file file.pw
  expect_same out logo.png "cat with the stored file's password"
  run extract s.pvs --password-file store.pw --file-password-file file.pw -C x
  expect_ok "extract all"
  for f in photo.jpg licence.txt logo.png; do expect_same "x/$f" "$f" "extract $f"; done
  # The password never lies in the storage as text.
  grep -q "secret one" s.pvs && fail "the password is stored in clear"
  check_clean s.pvs --password-file store.pw
  expect_out "1 file with their own password" "check notes what it could not decompress"
  run create t.pvs --question "q?"
  expect_fail 2 "needs --password-file" "a question without a password"
  # Both options read standard input: the storage password's line first.
  printf 'secret one\nfile key\n' | pv cat s.pvs logo.png -p - --file-password-file - >out 2>err.raw
  rc=$?
  settle
  expect_same out logo.png "both passwords from standard input, storage first"

  # On a terminal (native: script gives a pty): a new storage's password is
  # typed twice without echo, two different ones make nothing, no password
  # is said, and a stored file's password is asked once for all its files.
  if [[ -z $runner ]]; then
    : >tty.out
    type_at_prompts "password for \"t1.pvs\"\|Type it again" "typed pw" "typed pw" |
      script -qec "$bin create t1.pvs -p -" /dev/null >tty.out 2>&1
    [[ $? -eq 0 ]] || fail "create on a terminal: $(cat tty.out)"
    [[ $(grep -c "password for \"t1.pvs\"\|Type it again" tty.out) -eq 2 ]] || fail "not asked twice: $(cat -A tty.out)"
    grep -q "typed pw" tty.out && fail "the typed password was echoed: $(cat tty.out)"
    echo "typed pw" >typed.pw
    run list t1.pvs --password-file typed.pw
    expect_ok "the typed password opens the new storage"
    : >tty.out
    type_at_prompts "password for \"t2.pvs\"\|Type it again" one two |
      script -qec "$bin create t2.pvs -p -" /dev/null >tty.out 2>&1
    [[ $? -eq 1 ]] && grep -q "the two passwords differ" tty.out || fail "different passwords: $(cat tty.out)"
    [[ ! -e t2.pvs ]] || fail "a storage was made with two different passwords"
    script -qec "$bin create t3.pvs" /dev/null </dev/null >tty.out 2>&1
    grep -q "t3.pvs: made without a password" tty.out || fail "no word on the missing password: $(cat tty.out)"
    run add s.pvs icon.png --name own2.png -p store.pw --file-password-file file.pw
    rm -rf tx
    : >tty.out
    type_at_prompts "Password for stored file" "file key" |
      script -qec "$bin extract s.pvs logo.png own2.png -C tx -p store.pw" /dev/null >tty.out 2>&1
    [[ $? -eq 0 ]] || fail "extract with one typed file password: $(cat tty.out)"
    [[ $(grep -c "Password for stored file" tty.out) -eq 1 ]] || fail "file password not asked once: $(cat tty.out)"
    expect_same tx/own2.png icon.png "second file opened with the password typed for the first"
  fi
  run create --help
  expect_out "cannot recover a password from it" "create --help on the question"
}

# Removal, slot reuse, replacement.
group_remove() {
  new_storage s.pvs --compression zlib-fast
  run add s.pvs photo.jpg logo.png licence.txt
  run mkdir s.pvs dir
  run add s.pvs icon.png --name dir/
  run rm s.pvs logo.png
  expect_ok "rm a file"
  run list s.pvs
  grep -q logo.png out && fail "a removed file is still listed"
  run rm s.pvs dir
  expect_fail 1 "is not empty" "rm of a folder that holds a file"
  run rm s.pvs nothing.txt
  expect_fail 1 "nothing.txt: no such file" "rm of a missing name"
  run add s.pvs icon.png --name new.png
  run info s.pvs
  expect_out "^directory entries  *5$" "a new entry reuses the removed one's slot"
  expect_out "^deleted entries  *0$" "no free slot left"
  run add s.pvs logo.png --name photo.jpg
  expect_ok "add over an existing name"
  run cat s.pvs photo.jpg
  expect_same out logo.png "the replaced content"
  run rm s.pvs dir/icon.png dir
  expect_ok "rm a file and then its folder"
  check_clean s.pvs
}

# A storage split into parts.
group_split() {
  new_storage s.pvs --part-size 20000 --compression zlib
  run add s.pvs photo.jpg logo.png
  expect_ok "add to a split storage"
  [[ -f s.pvs1 && -f s.pvs5 ]] || fail "no part files: $(ls)"
  [[ $(stat -c %s s.pvs) -eq 20000 && $(stat -c %s s.pvs1) -eq 20000 ]] || fail "part sizes"
  run info s.pvs
  expect_out "^split  *yes" "info tells a split storage"
  expect_out "^greatest part size  *20000" "part size"
  run list s.pvs
  expect_list 'logo.png|photo.jpg' "list of a split storage"
  run cat s.pvs photo.jpg
  expect_same out photo.jpg "cat across parts"
  run extract s.pvs -C x
  expect_same x/logo.png logo.png "extract across parts"
  check_clean s.pvs
  run create small.pvs --part-size 100
  expect_fail 2 "is too small: a part file holds at least 380 bytes" "part size below the minimum"
}

# A storage appended behind 1000 foreign bytes.
group_embedded() {
  new_storage plain.pvs --compression bzip2-fast
  run add plain.pvs photo.jpg licence.txt
  head -c 1000 logo.png >host.bin
  cat plain.pvs >>host.bin
  run list host.bin
  expect_list 'licence.txt|photo.jpg' "list of an embedded storage"
  run cat host.bin photo.jpg
  expect_same out photo.jpg "cat from an embedded storage"
  run info host.bin
  expect_out "^embedded  *yes, at offset 1000" "info tells the offset"
  check_clean host.bin
  run add host.bin icon.png
  expect_ok "add to an embedded storage"
  run cat host.bin icon.png
  expect_same out icon.png "cat of the file added there"
  cmp -s -n 1000 host.bin logo.png || fail "the foreign bytes changed"
}

# Flips bytes of a copy and expects check (and readers) to find the damage.
flip_byte() { # FILE OFFSET
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((old ^ 0x5a)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
group_damage() {
  new_storage s.pvs
  run add s.pvs photo.jpg
  run add s.pvs licence.txt --compression zlib
  run add s.pvs logo.png --name a.png --compression store
  check_clean s.pvs
  # The first data page of licence.txt begins its data area with "AACS".
  local aacs page
  aacs=$(grep -obUa AACS s.pvs | head -1 | cut -d: -f1)
  page=$(((aacs - 32 - 280) / 4096))
  cp s.pvs data.pvs
  flip_byte data.pvs $((aacs + 200))
  run check data.pvs
  [[ $rc -eq 1 ]] || fail "check of a damaged data page: exit $rc"
  expect_out "^page $page (the data of entry 1 \"licence.txt\"): checksum mismatch" "damaged data page"
  grep -q "^pictavo: data.pvs: check found 1 problem" err || fail "check's summary line: $(cat err)"
  run cat data.pvs licence.txt
  [[ $rc -eq 1 ]] || fail "cat of a damaged file: exit $rc"
  # A stored file goes out up to its damaged page and not a byte further:
  # here its second page (its first begins with the PNG signature).
  local png
  png=$(LC_ALL=C grep -obUaP '\x89PNG\r' s.pvs | head -1 | cut -d: -f1)
  [[ $(((png - 32 - 280) % 4096)) -eq 0 ]] || fail "a.png's first data page not found ($png)"
  cp s.pvs stored.pvs
  flip_byte stored.pvs $((png + 4096 + 10))
  run cat stored.pvs a.png
  expect_fail 1 "a.png: cannot read it: a damaged page (checksum mismatch) after 4064 of $(stat -c %s logo.png) bytes" \
    "cat of a damaged stored file"
  head -c 4064 logo.png >logo.head
  expect_same out logo.head "cat of a damaged stored file, the bytes before the damage"
  # A block record whose CRC was changed, with its page checksum kept right:
  # only the block walk can find it.
  cp s.pvs crc.pvs
  flip_byte crc.pvs $((aacs + 128 + 8))
  flip_byte crc.pvs $((aacs - 32 + 4))
  run check crc.pvs
  expect_out "licence.txt.*block 0 at offset 128: CRC mismatch" "changed block CRC"
  # Extraction stops at the damaged file, found while reading its pages or
  # only when its block is decompressed; no part of that file is left behind,
  # and the file named before it is whole.
  local damaged
  for damaged in data crc; do
    run extract $damaged.pvs a.png licence.txt -C $damaged.d
    [[ $rc -eq 1 ]] || fail "extract of $damaged.pvs: exit $rc"
    [[ -e $damaged.d/licence.txt ]] && fail "extract of $damaged.pvs left part of licence.txt"
    expect_same $damaged.d/a.png logo.png "extract of $damaged.pvs before the damaged file"
  done
  grep -q "licence.txt: cannot extract it: its data in the storage is damaged" err ||
    fail "extract of a block with a changed CRC: $(cat err)"
  # The first directory page.
  cp s.pvs dir.pvs
  local dirpage
  dirpage=$(pv info s.pvs </dev/null 2>/dev/null | sed -n 's/^first directory page  *//p')
  flip_byte dir.pvs $((280 + dirpage * 4096 + 32 + 230))
  run check dir.pvs
  expect_out "^page $dirpage (the directory): checksum mismatch" "damaged directory page"
  run list dir.pvs
  expect_fail 1 "dir.pvs: damaged: a page of its directory or free-space bookkeeping cannot be read" \
    "list of a damaged directory"
}

# compact copies what the storage holds into a new storage beside it and
# takes its place only when the copy is whole.
no_work_folder_left() { # WHAT [FOLDER]
  compgen -G "${2:-.}/.pictavo-compact-*" >/dev/null && fail "$1: the copy's folder was left: $(ls -a "${2:-.}")"
}
group_compact() {
  new_storage s.pvs -p store.pw --question "first pet?" --answer-file wrong.pw --compression bzip2-fast
  run add s.pvs -p store.pw photo.jpg logo.png mixed.bin licence.txt
  run mkdir --password-file store.pw s.pvs albums/empty -p
  run add s.pvs -p store.pw --name albums/ --file-password-file file.pw icon.png licence.txt
  run rm s.pvs -p store.pw mixed.bin photo.jpg
  expect_ok "fill and thin out"
  run list s.pvs -p store.pw --long
  sort out.txt >before.txt
  run list s.pvs -p store.pw --long albums
  sort out.txt >>before.txt
  local size
  size=$(stat -c %s s.pvs)
  dd if=s.pvs of=record.before bs=1 skip=$((280 + 52)) count=204 status=none
  run compact s.pvs -p store.pw
  [[ $rc -eq 0 ]] || fail "compact: exit $rc: $(cat err)"
  expect_out "^s.pvs: $size bytes before, $(stat -c %s s.pvs) after" "compact's summary"
  [[ $(stat -c %s s.pvs) -lt $((size / 2)) ]] || fail "compact left $(stat -c %s s.pvs) of $size bytes"
  no_work_folder_left "compact"
  # The same password record, question included, and key check: the same
  # password opens it and the page key is the one every page was made with.
  dd if=s.pvs of=record.after bs=1 skip=$((280 + 52)) count=204 status=none
  expect_same record.before record.after "the storage's password record and key check"
  run list s.pvs -p store.pw --long
  sort out.txt >after.txt
  run list s.pvs -p store.pw --long albums
  sort out.txt >>after.txt
  expect_same before.txt after.txt "entries, sizes, compression, password flags and times"
  check_clean s.pvs -p store.pw --file-password-file file.pw
  run cat s.pvs -p store.pw logo.png
  expect_same out logo.png "a file copied as stored"
  run cat s.pvs -p store.pw --file-password-file file.pw albums/licence.txt
  expect_same out licence.txt "a file with its own password, copied without it"
  run cat s.pvs -p store.pw --file-password-file wrong.pw albums/icon.png
  expect_fail 1 "wrong password for albums/icon.png" "its own password still guards it"
  run list s.pvs -p store.pw albums/empty
  expect_ok "the empty folder is kept"

  # Refusals and failures leave the storage as it was.
  cp s.pvs kept.pvs
  run compact s.pvs -p wrong.pw
  expect_fail 1 "s.pvs: wrong password" "compact with a wrong password"
  head -c 1000 logo.png >host.pvs
  cat kept.pvs >>host.pvs
  cp host.pvs host.before
  run compact host.pvs -p store.pw
  expect_fail 1 "lies behind other data" "compact of an embedded storage"
  expect_same host.pvs host.before "a refused embedded storage"
  local aacs
  new_storage d.pvs --compression zlib
  run add d.pvs licence.txt logo.png
  aacs=$(grep -obUa AACS d.pvs | head -1 | cut -d: -f1)
  flip_byte d.pvs $((aacs + 200))
  cp d.pvs d.before
  run compact d.pvs
  expect_fail 1 "licence.txt: cannot copy it: a damaged page" "compact of a damaged file"
  expect_same d.pvs d.before "a storage whose copy failed"
  no_work_folder_left "a failed compact"

  # No room for the copy: the storage stays, and so does the disk's space.
  if [[ -z $runner && $(id -u) -eq 0 ]] && mkdir -p full && mount -t tmpfs -o size=1m tmpfs full 2>/dev/null; then
    head -c 600000 /dev/urandom >noise.bin
    new_storage full/f.pvs --compression store
    run add full/f.pvs noise.bin
    cp full/f.pvs f.before
    run compact full/f.pvs
    expect_fail 1 "noise.bin: cannot copy it: No space left on device" "compact on a full disk"
    expect_same full/f.pvs f.before "a storage whose copy found no room"
    no_work_folder_left "compact on a full disk" full
    umount full
  fi

  # A split storage keeps its part size and sheds the parts it no longer needs.
  new_storage p.pvs --part-size 20000 --compression store
  run add p.pvs photo.jpg logo.png licence.txt
  run rm p.pvs photo.jpg
  [[ -z $runner ]] && chmod 640 p.pvs*
  local parts
  parts=$(ls p.pvs* | wc -l)
  run compact p.pvs
  [[ $rc -eq 0 ]] || fail "compact of a split storage: exit $rc: $(cat err)"
  [[ $(ls p.pvs* | wc -l) -lt $parts ]] || fail "parts before $parts, after: $(ls p.pvs*)"
  [[ $(stat -c %s p.pvs) -eq 20000 ]] || fail "the first part's size: $(stat -c %s p.pvs)"
  [[ -n $runner || $(stat -c %a p.pvs p.pvs1 | sort -u) == 640 ]] || fail "the parts' permissions: $(stat -c %a p.pvs*)"
  run cat p.pvs licence.txt
  expect_same out licence.txt "a file across the compacted parts"
  check_clean p.pvs
  no_work_folder_left "compact of a split storage"
}

# The command line itself.
group_usage() {
  run
  expect_fail 2 "required" "no command"
  run frobnicate
  expect_fail 2 "" "unknown command"
  run --help
  [[ $rc -eq 0 ]] || fail "--help exits $rc"
  for c in create add mkdir list cat extract rm info check; do
    expect_out "^  $c" "--help names $c"
  done
  for c in create add mkdir list cat extract rm info check; do
    run "$c" --help
    [[ $rc -eq 0 ]] && grep -q "STORE" out || fail "$c --help"
  done
  run list missing.pvs
  expect_fail 1 "missing.pvs: No such file or directory" "a missing storage"
  new_storage s.pvs
  run create s.pvs
  expect_fail 1 "already exists" "create over an existing file"
  run create s.pvs --force --compression zlib
  expect_ok "create --force"
  run add s.pvs nothing.jpg
  expect_fail 1 "cannot read" "add of a missing file"
  run add s.pvs
  expect_fail 2 "FILE is required" "add without files"
}

# Writes TEXT over the bytes of FILE from OFFSET on.
patch_bytes() { # FILE OFFSET TEXT
  printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# The folder holds exactly COUNT entries (no temporary file stays behind).
expect_entries() { # FOLDER COUNT WHAT
  [[ $(ls -A "$1" | wc -l) -eq $2 ]] || fail "$3: $1 holds $(ls -A "$1" | tr '\n' ' ')"
}
# A failure of one entry among others: exit 1, one line naming it.
expect_entry_failed() { # ENTRY PATTERN WHAT
  [[ $rc -eq 1 ]] || fail "$3: exit $rc instead of 1"
  [[ $(wc -l <err) -eq 1 ]] || fail "$3: stderr is not one line: $(cat err)"
  # Stored paths are shown with "/" here and "\" in the Windows build.
  tr '\\' / <err | grep -qF "pictavo: $1: cannot extract it: " && grep -q "$2" err || fail "$3: stderr: $(cat err)"
}

# Nothing lost on the way: a replacement that fails keeps the old stored
# file, inputs that collide are refused, create checks before it writes.
group_replace() {
  new_storage r.pvs
  run add r.pvs logo.png --name photo.png
  expect_ok "add the first version"
  cp r.pvs r.before

  # Refused before anything is written: the storage stays byte for byte.
  mkdir -p d1 d2
  cp licence.txt d1/x.txt
  cp logo.png d2/x.txt
  local -a refused=(
    "d1/x.txt d2/x.txt|is given twice|the same name from two folders"
    "licence.txt logo.png --name photo.png/|is not a folder|a target folder that is a file"
    "licence.txt --password-file pw.txt|has no password|a storage password for a storage without one"
  )
  echo "secret" >pw.txt
  cp licence.txt LICENCE.TXT 2>/dev/null || true
  local entry args pattern what
  for entry in "${refused[@]}" "licence.txt LICENCE.TXT|is given twice|names that differ in case"; do
    IFS='|' read -r args pattern what <<<"$entry"
    # shellcheck disable=SC2086
    run add r.pvs $args
    [[ $rc -ne 0 ]] || fail "$what: add succeeded"
    grep -q "$pattern" err || fail "$what: stderr lacks \"$pattern\": $(cat err)"
    expect_same r.pvs r.before "$what: storage unchanged"
  done

  # A replacement that stops short on a full disk leaves the old version
  # readable and no page owned by nothing (a real small file system).
  if [[ -z $runner && $(id -u) -eq 0 ]] && mkdir -p full && mount -t tmpfs -o size=1m tmpfs full 2>/dev/null; then
    cp r.pvs full/r.pvs
    head -c 2000000 /dev/urandom >big.bin
    run add full/r.pvs big.bin --name photo.png
    [[ $rc -ne 0 ]] || fail "add on a full disk succeeded"
    run cat full/r.pvs photo.png
    expect_same out logo.png "the old version after a failed replacement"
    check_clean full/r.pvs
    run list full/r.pvs
    grep -q "pictavo-new" out && fail "a half-written file is listed: $(cat out)"
    umount full
  fi

  # The new version takes the old one's place; the pages of the old go back.
  run add r.pvs licence.txt --name photo.png
  expect_ok "replace"
  run cat r.pvs photo.png
  expect_same out licence.txt "the new version"
  run list r.pvs
  expect_list "photo.png" "one entry after the replacement"
  check_clean r.pvs

  # A signal while a large file (over 64 MiB: written in pieces) replaces a
  # stored one: the add undoes the file and stops, the old version stays
  # readable, nothing half-written is left under any name, and a new name
  # interrupted the same way is not left behind as an empty entry. The
  # storage itself is never stored in itself. (Native: Wine does not pass the
  # signal on.)
  if [[ -z $runner ]]; then
    head -c 70000000 /dev/urandom >huge.bin
    local target start pid
    for target in photo.png fresh.png; do
      cp r.pvs sig.pvs
      start=$(stat -c %s sig.pvs)
      env --default-signal=INT "$bin" add sig.pvs huge.bin --name "$target" --compression zlib </dev/null >out 2>err &
      pid=$!
      for _ in $(seq 3000); do (($(stat -c %s sig.pvs) > start + 4000000)) && break; sleep 0.01; done
      kill -s INT "$pid"
      wait "$pid"
      rc=$?
      [[ $rc -eq 130 ]] || fail "SIGINT during add of $target: exit $rc, stderr: $(cat err)"
      run list sig.pvs
      expect_list "photo.png" "SIGINT during add of $target: the entries before"
      run cat sig.pvs photo.png
      expect_same out licence.txt "SIGINT during add of $target: the old version"
      check_clean sig.pvs
    done
  fi
  run add r.pvs r.pvs licence.txt
  [[ $rc -eq 0 ]] || fail "add of the storage itself among others: exit $rc: $(cat err)"
  grep -q "it is the storage itself" err || fail "the storage itself was not skipped: $(cat err)"
  run cat r.pvs licence.txt
  expect_same out licence.txt "the file beside the storage itself"

  # Names are stored in the storage's code page (Windows-1252 unless
  # --code-page says otherwise), compared without regard to case there, and
  # shown in this system's encoding again. (Native: the Windows tool takes
  # names in its own code page already.)
  if [[ -z $runner ]]; then
    echo one >"お.jpg"
    echo two >"ず.jpg"
    echo three >"café.txt"
    new_storage j.pvs
    run add j.pvs "お.jpg"
    [[ $rc -eq 1 ]] && grep -q "cannot be stored in code page 1252" err || fail "a name 1252 cannot hold: exit $rc: $(cat err)"
    run add j.pvs "café.txt"
    expect_ok "add café.txt"
    LC_ALL=C grep -aq $'caf\xe9\.txt' j.pvs || fail "café.txt is not stored in Windows-1252"
    run list j.pvs
    expect_list "café.txt" "the name shown in UTF-8"
    run --code-page 932 add j.pvs "お.jpg" "ず.jpg"
    expect_ok "add two names in code page 932"
    run --code-page 932 cat j.pvs "ず.jpg"
    expect_same out "ず.jpg" "お.jpg and ず.jpg are two files"
    # Output that cannot be written is a failure.
    for args in "list j.pvs" "info j.pvs" "check j.pvs"; do
      # shellcheck disable=SC2086
      pv $args >/dev/full 2>err.raw
      rc=$?
      settle
      [[ $rc -eq 1 ]] && grep -q "cannot write the output" err || fail "$args >/dev/full: exit $rc: $(cat err)"
    done
  fi

  # create checks every input before it writes, and --force builds the new
  # storage beside the old one.
  head -c 40 /dev/zero | tr '\0' p >long.pw
  run create n.pvs --password-file long.pw
  [[ $rc -ne 0 && ! -e n.pvs ]] || fail "create with a 40-byte password: exit $rc, file left: $(ls n.pvs 2>&1)"
  cp r.pvs r.before
  run create r.pvs --force --password-file long.pw
  [[ $rc -ne 0 ]] || fail "create --force with a 40-byte password succeeded"
  expect_same r.pvs r.before "create --force that fails keeps the old storage"
  run create r.pvs --force --question "$(head -c 120 /dev/zero | tr '\0' q)" --answer-file pw.txt --password-file pw.txt
  [[ $rc -ne 0 ]] || fail "create --force with a 120-byte question succeeded"
  expect_same r.pvs r.before "create --force with a long question keeps the old storage"
  run create r.pvs --force
  expect_ok "create --force"
  run list r.pvs
  [[ ! -s out ]] || fail "the new storage is not empty: $(cat out)"
  ls | grep -q pictavo-new && fail "create --force left a file beside: $(ls)"
}

# Extraction that replaces, never writes through: links, existing files,
# the storage itself, damaged entries among good ones.
group_extract() {
  new_storage s.pvs --compression zlib
  run add s.pvs licence.txt photo.jpg logo.png
  run add s.pvs icon.png --name link
  expect_ok "add the fixture"
  # A link at the target is replaced, never followed, whether what it points
  # to exists or not.
  local to
  for to in existing missing; do
    rm -rf dest elsewhere
    mkdir dest elsewhere
    echo precious >elsewhere/existing
    ln -s ../elsewhere/$to dest/link
    run extract s.pvs -C dest
    expect_ok "extract over a link to an $to file"
    [[ -L dest/link ]] && fail "the link to an $to file is still there"
    expect_same dest/link icon.png "the stored file in place of a link to an $to file"
    [[ $(cat elsewhere/existing) == precious ]] || fail "written through a link to an existing file"
    [[ -e elsewhere/missing ]] && fail "written through a link to a missing file"
    expect_entries dest 4 "extract over a link to an $to file"
  done

  # A damaged entry, found while reading its pages or only when its block is
  # decompressed: the user's own file of that name stays whole, the entries
  # named after it are extracted.
  new_storage d.pvs
  run add d.pvs licence.txt --compression zlib
  run add d.pvs photo.jpg logo.png
  local aacs damaged
  aacs=$(grep -obUa AACS d.pvs | head -1 | cut -d: -f1)
  cp d.pvs data.pvs
  flip_byte data.pvs $((aacs + 200))
  cp d.pvs crc.pvs
  flip_byte crc.pvs $((aacs + 128 + 8))
  flip_byte crc.pvs $((aacs - 32 + 4))
  for damaged in data crc; do
    rm -rf dest
    mkdir dest
    echo "my own" >dest/licence.txt
    run extract $damaged.pvs licence.txt photo.jpg logo.png -C dest
    expect_entry_failed 'licence.txt' "" "extract of $damaged.pvs"
    [[ $(cat dest/licence.txt) == "my own" ]] || fail "extract of $damaged.pvs did not keep the user's licence.txt"
    expect_same dest/photo.jpg photo.jpg "extract of $damaged.pvs after the damaged file"
    expect_same dest/logo.png logo.png "extract of $damaged.pvs after the damaged file"
    expect_entries dest 3 "extract of $damaged.pvs"
  done
  grep -q "cannot extract it: its data in the storage is damaged" err || fail "extract of a block with a changed CRC: $(cat err)"

  # A stored name no local file may have (backslashes, as a storage written
  # elsewhere or damaged may hold) fails alone, first in directory order among
  # good entries. The directory page's checksum is a XOR of 32-bit words: two
  # equal changes four bytes apart keep it right.
  new_storage n.pvs
  run add n.pvs photo.jpg
  run add n.pvs licence.txt --name x.abc.y
  run add n.pvs logo.png icon.png licence.txt
  local at
  at=$(grep -obUa 'x\.abc\.y' n.pvs | head -1 | cut -d: -f1)
  patch_bytes n.pvs $((at + 1)) '\'
  patch_bytes n.pvs $((at + 5)) '\'
  run list n.pvs
  expect_ok "list of a name with backslashes"
  grep -qxF 'x\\abc\\y' out.txt || fail "list does not escape backslashes: $(cat out.txt)"
  run extract n.pvs -C named.d
  expect_entry_failed 'x/abc/y' "is not a safe file name" "extract of an unsafe name among good ones"
  for f in photo.jpg logo.png icon.png licence.txt; do expect_same "named.d/$f" "$f" "$f beside an unsafe name"; done
  expect_entries named.d 4 "extract of an unsafe name among good ones"

  # The storage being read, or one of its parts, is never replaced by an
  # entry of its name when extracted into its own folder.
  local store entry part
  while read -r store entry part; do
    rm -rf own
    mkdir own
    run create "own/$store" ${part:+--part-size "$part"}
    run add "own/$store" licence.txt --name "$entry"
    run add "own/$store" photo.jpg
    expect_ok "fill own/$store"
    cp -r own before
    run extract "own/$store" -C own
    expect_entry_failed "$entry" "is .*the storage being read" "extract of $entry beside $store"
    for f in before/*; do expect_same "$f" "own/${f#before/}" "$store beside its entry $entry"; done
    expect_same own/photo.jpg photo.jpg "extract beside $store"
    check_clean "own/$store"
    rm -rf before
  done <<'CASES'
self.pvs self.pvs
part.pvs part.pvs2 20000
CASES

  # list escapes what would break its lines, and says so.
  new_storage l.pvs
  run add l.pvs icon.png --name $'two\nlines'
  run add l.pvs icon.png --name $'tab\there\x7f'
  run list l.pvs
  expect_ok "list of names with control characters"
  [[ $(wc -l <out.txt) -eq 2 ]] || fail "names with control characters break the listing: $(od -c out | head -5)"
  grep -qxF 'two\nlines' out.txt && grep -qxF 'tab\there\x7f' out.txt || fail "list escapes: $(cat out.txt)"
  run list l.pvs --help
  expect_out 'C escapes' "list --help on escapes"

  # An interrupt in the middle of a file leaves no part of it under its final
  # name and no temporary file (native: Wine does not pass the signal on).
  if [[ -z $runner ]]; then
    for _ in 1 2 3 4; do cat mixed.bin; done >ten.bin
    new_storage big.pvs --compression ppmd-fast
    run add big.pvs ten.bin
    local signal status pid
    for signal in INT:130 TERM:143; do
      status=${signal#*:}
      signal=${signal%:*}
      rm -rf sig
      mkdir sig
      env --default-signal=INT "$bin" extract big.pvs -C sig </dev/null >out 2>err &
      pid=$!
      for _ in $(seq 1000); do [[ -n $(ls -A sig) ]] && break; sleep 0.01; done
      kill -s "$signal" "$pid"
      wait "$pid"
      rc=$?
      [[ $rc -eq $status ]] || fail "SIG$signal during extract: exit $rc instead of $status"
      grep -q "^pictavo: interrupted" err || fail "SIG$signal during extract: stderr: $(cat err)"
      expect_entries sig 0 "SIG$signal during extract"
    done
  fi
}

# check --repair: frees the pages nothing owns, and nothing else.
group_repair() {
  # The XOR checksum of a page's data area moves with every bit of it: a byte
  # changed with the same bits flipped in the checksum leaves the page valid.
  flip_in_page() { # FILE PAGE DATA-OFFSET
    local page_at=$((280 + $2 * 4096))
    flip_byte "$1" $((page_at + 32 + $3))
    flip_byte "$1" $((page_at + 4 + $3 % 4))
  }
  file_pages() { pv info "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^file page count  *//p'; }
  only_unowned() { # the check found pages nothing owns, and nothing else but the add's temporary entry
    [[ $rc -eq 1 ]] && grep -q "marked used but nothing owns" out.txt &&
      ! grep -v "a temporary entry that an interrupted add left$" out.txt | grep -vq "marked used but nothing owns"
  }

  new_storage s.pvs --compression zlib
  run add s.pvs photo.jpg licence.txt
  run add s.pvs logo.png --compression store
  cp s.pvs clean.pvs
  run check clean.pvs --repair
  expect_ok "check --repair of a sound storage"
  expect_out "^nothing to repair$" "check --repair of a sound storage"
  expect_same clean.pvs s.pvs "a sound storage after check --repair"

  # An add killed while it writes the data of a large file: the pages it took
  # are marked used and nothing owns them (its entry is left with no bytes).
  for _ in $(seq 16); do cat mixed.bin; done >big.bin
  local try
  for try in 1 2 3 4 5; do
    cp s.pvs cut.pvs
    ${runner:+"$runner"} "$bin" -q add cut.pvs big.bin --compression store </dev/null >/dev/null 2>&1 &
    local pid=$!
    while kill -0 $pid 2>/dev/null && [[ $(stat -c %s cut.pvs) -lt 4000000 ]]; do sleep 0.01; done
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
    run check cut.pvs
    only_unowned && break
  done
  only_unowned || fail "no interrupted add left only unowned pages: $(head -c 600 out.txt)"
  expect_out "^pages [0-9]* to [0-9]* are marked used but nothing owns them$" "check after an interrupted add"
  cp cut.pvs leak.pvs
  local pages_before size_before
  pages_before=$(file_pages cut.pvs)
  size_before=$(stat -c %s cut.pvs)
  run check cut.pvs --repair
  expect_ok "check --repair after an interrupted add"
  expect_out "^freed [0-9]* pages that nothing owned$" "check --repair reports what it freed"
  expect_out "^no problems found" "check --repair checks again"
  check_clean cut.pvs
  for f in photo.jpg licence.txt logo.png; do
    run cat cut.pvs $f
    expect_same out $f "cat $f after the repair"
  done
  run add cut.pvs mixed.bin --compression store
  expect_ok "add after the repair"
  run cat cut.pvs mixed.bin
  expect_same out mixed.bin "cat of the file added after the repair"
  [[ $(file_pages cut.pvs) -eq $pages_before && $(stat -c %s cut.pvs) -le $size_before ]] ||
    fail "the storage grew: $pages_before pages, $size_before bytes before the repair; $(file_pages cut.pvs) pages, $(stat -c %s cut.pvs) bytes after"
  check_clean cut.pvs

  # A damaged entry beside unowned pages: nothing is changed. The parent of
  # the first entry becomes a number that is no folder.
  local dirpage
  dirpage=$(pv info leak.pvs </dev/null 2>/dev/null | sed -n 's/^first directory page  *//p')
  flip_in_page leak.pvs "$dirpage" 41
  cp leak.pvs leak.copy
  run check leak.pvs --repair
  [[ $rc -eq 1 ]] || fail "check --repair of a damaged storage: exit $rc"
  expect_out ": its parent -23041 is not a folder" "check --repair lists the damage"
  expect_out "marked used but nothing owns them" "check --repair lists the unowned pages"
  [[ $(wc -l <err) -eq 1 ]] && grep -q "^pictavo: leak.pvs: check found [0-9]* problems; not repaired" err ||
    fail "refusal: $(cat err)"
  expect_same leak.pvs leak.copy "a damaged storage after check --repair"

  # Storages check --repair may not change, refused as add refuses them.
  new_storage e.pvs --password-file store.pw
  cp e.pvs e.copy
  run check e.pvs --repair --password-file wrong.pw
  expect_fail 1 "e.pvs: wrong password" "check --repair with a wrong password"
  expect_same e.pvs e.copy "check --repair with a wrong password"
  chmod a-w leak.pvs
  # As root a file's mode does not stop writing: run as nobody then, natively.
  local as=()
  [[ $(id -u) -eq 0 ]] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod o+x "$work"
  if [[ ${#as[@]} -eq 0 ]] || [[ -z $runner ]] && "${as[@]}" test -r leak.pvs 2>/dev/null; then
    "${as[@]}" ${runner:+"$runner"} "$bin" check leak.pvs --repair </dev/null >out 2>err.raw
    rc=$?
    settle
    expect_fail 1 "leak.pvs: Permission denied" "check --repair of a read-only storage"
    expect_same leak.pvs leak.copy "a read-only storage after check --repair"
  else
    echo "note [$group]: the read-only storage is not tried (root under Wine, or no way to drop root)"
  fi
}

# What the tool says: one line "pictavo: NAME: reason" in plain words, with
# the system's reason where there is one, and no name of the engine's
# classes; listings as people and scripts read them; the small command-line
# conveniences.
expect_plain() { # WHAT: no engine class, no library text, no result code
  ! grep -Eq 'T[A-Z][A-Za-z]+\.[A-Z]|filesystem error|engine code|code -[0-9]' err || fail "$1: not plain: $(cat err)"
}
group_messages() {
  new_storage s.pvs
  run add s.pvs photo.jpg logo.png
  run mkdir s.pvs albums
  new_storage sp.pvs --part-size 20000
  run add sp.pvs photo.jpg
  expect_ok "fill the fixtures"
  cp sp.pvs1 part.pvs1
  : >empty.pvs
  mkdir folder.pvs
  gzip -c licence.txt >licence.gz
  head -c 9000 s.pvs >cut.pvs
  mkdir -p gap && cp sp.pvs* gap/ && rm gap/sp.pvs2
  local -a cases=(
    "list photo.jpg|photo.jpg: not a storage file|a JPEG"
    "list licence.gz|licence.gz: not a storage file|a compressed file"
    "info empty.pvs|empty.pvs: not a storage file (it is empty)|an empty file"
    "list folder.pvs|folder.pvs: Is a directory|a directory"
    "list sp.pvs1|sp.pvs1: part 2 of a split storage; open sp.pvs instead|the second part of a split storage"
    "add gap/sp.pvs logo.png|gap/sp.pvs: part 3 (gap/sp.pvs2) is missing: it can be read, not changed|a split storage missing a part, to write"
    "list cut.pvs|cut.pvs: the storage ends before its directory|a storage cut short"
    "add nowhere/x.pvs photo.jpg|nowhere/x.pvs: No such file or directory|a storage in a missing folder"
    "create nowhere/x.pvs|nowhere/x.pvs: cannot create it: No such file or directory|create in a missing folder"
    "cat s.pvs albums|albums: is a folder, not a file|cat of a folder"
    "cat s.pvs none.png|none.png: no such file in the storage|cat of a missing file"
    "add s.pvs nothing.jpg|nothing.jpg: cannot read it: No such file or directory|add of a missing file"
    "list s.pvs none.png|none.png: no such file or folder in the storage|list of a missing name"
    "rm s.pvs albums/none|albums.none: no such file or folder in the storage|rm of a missing name"
  )
  local entry args pattern what
  for entry in "${cases[@]}"; do
    IFS='|' read -r args pattern what <<<"$entry"
    # shellcheck disable=SC2086
    run $args
    expect_fail 1 "$pattern" "$what"
    expect_plain "$what"
  done
  # check says once what is missing instead of a line per page, then names
  # the files that lose pages with a lost part.
  for args in "cut.pvs|the storage ends at byte 9000: [0-9]* pages lie beyond its end|1" \
    "gap/sp.pvs|part 3 (gap/sp.pvs2) is missing ([0-9]* pages cannot be read)|2"; do
    IFS='|' read -r entry pattern lines <<<"$args"
    run check "$entry"
    [[ $rc -eq 1 && $(wc -l <out.txt) -eq $lines ]] || fail "check of $entry: exit $rc: $(head -5 out.txt)"
    expect_out "^$pattern" "check of $entry"
    grep -q "^pictavo: $entry: check found $lines problem" err || fail "check of $entry: $(cat err)"
  done
  grep -q '^entry [0-9]* "photo.jpg": [0-9]* of its pages lie in part 3 (gap/sp.pvs2), which is missing$' out.txt ||
    fail "check names the file in the lost part: $(cat out.txt)"
  check_clean s.pvs
  expect_out "2 files (0 compressed, 0 blocks), 1 folder$" "check counts in correct plurals"

  # The system's reasons (native: a lock, a file mode and a full disk are
  # this system's).
  if [[ -z $runner ]]; then
    flock -x s.pvs sleep 3 &
    local holder=$!
    sleep 0.3
    run list s.pvs
    expect_fail 1 "s.pvs: in use by another process" "a storage another process holds"
    wait $holder
    local as=()
    [[ $(id -u) -eq 0 ]] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod o+rx "$work"
    cp s.pvs ro.pvs && chmod 444 ro.pvs
    cp s.pvs none.pvs && chmod 000 none.pvs
    for args in "add ro.pvs licence.txt|ro.pvs: Permission denied" "list none.pvs|none.pvs: Permission denied"; do
      IFS='|' read -r entry pattern <<<"$args"
      # shellcheck disable=SC2086
      "${as[@]}" "$bin" $entry </dev/null >out 2>err.raw
      rc=$?
      settle
      expect_fail 1 "$pattern" "$entry"
    done
    run extract s.pvs -C "x/$(printf 'e%.0s' $(seq 300))"
    [[ $rc -eq 1 ]] && grep -q "^pictavo: photo.jpg: cannot extract it: .*File name too long$" err ||
      fail "extract into a name too long: exit $rc: $(head -c 300 err)"
    expect_plain "extract into a name too long"
    if [[ $(id -u) -eq 0 ]] && mkdir -p full && mount -t tmpfs -o size=1m tmpfs full 2>/dev/null; then
      cp s.pvs full/s.pvs
      head -c 2000000 /dev/urandom >big.bin
      run add full/s.pvs big.bin
      expect_fail 1 "big.bin: cannot add it to full/s.pvs: No space left on device" "add on a full disk"
      expect_plain "add on a full disk"
      umount full
    fi
  fi

  # Listings: LF line ends here (CR LF in the Windows build), folders as
  # NAME/ on a terminal and [DIR]NAME elsewhere, --long with a header and
  # totals.
  run list s.pvs
  if [[ -z $runner ]]; then
    ! grep -q $'\r' out || fail "list writes CR LF on Linux: $(od -c out | head -3)"
    script -qec "$bin list s.pvs" /dev/null >tty.out
    grep -q '^albums/.$' tty.out && ! grep -q DIR tty.out || fail "folders on a terminal: $(cat -A tty.out)"
  else
    [[ $(grep -c $'\r$' out) -eq 3 ]] || fail "list writes no CR LF on Windows: $(od -c out | head -3)"
  fi
  grep -qx '\[DIR\]albums' out.txt || fail "folders off a terminal: $(cat out.txt)"
  run list s.pvs --long
  expect_ok "list --long"
  [[ $(wc -l <out.txt) -eq 5 ]] || fail "list --long is not header, 3 entries, totals: $(cat out.txt)"
  expect_out "^ *size  *stored  *type  *P  *modified  *name$" "list --long header"
  local total=$(($(stat -c %s photo.jpg) + $(stat -c %s logo.png)))
  expect_out "^ *$total  *$total ratio 100.0%, 2 files, 1 folder$" "list --long totals"
  new_storage z.pvs --compression zlib-max
  run add z.pvs licence.txt
  run list z.pvs --long
  expect_out "ratio [1-9][0-9]\.[0-9]%, 1 file, 0 folders$" "ratio of a compressed file"
  # info: what is in it first, the bookkeeping after; no part size unsplit.
  run info s.pvs
  expect_ok "info"
  [[ "$(sed -n '2,7s/  .*//p' out.txt | tr '\n' ,)" == "files,folders,original size,stored size,ratio,password," ]] ||
    fail "info begins with: $(head -8 out.txt)"
  expect_out "^original size  *$total$" "info original size"
  expect_out "^password  *no$" "info password"
  grep -q "greatest part size" out.txt && fail "info of an unsplit storage shows a part size"
  run info z.pvs
  expect_out "^ratio  *[1-9][0-9]\.[0-9]%$" "info ratio"

  # The command line.
  local -a usage=(
    "ls s.pvs|unknown command 'ls'|an unknown command"
    "-q frob|unknown command 'frob'|an unknown command after an option"
    "help frob|unknown command 'frob'|help on an unknown command"
    "create p.pvs --part-size 10Q|is no size|a size with an unknown suffix"
  )
  for entry in "${usage[@]}"; do
    IFS='|' read -r args pattern what <<<"$entry"
    # shellcheck disable=SC2086
    run $args
    expect_fail 2 "$pattern" "$what"
  done
  run --version
  expect_ok "--version"
  expect_out "^pictavo [0-9][0-9.]*$" "--version"
  run add --help
  cp out.txt add-help.txt
  run help add
  expect_ok "help add"
  expect_same out.txt add-help.txt "help add and add --help"
  run list --help
  expect_out "\[DIR\]NAME" "list --help on the folder form scripts parse"
  for entry in "10K 10240" "1m 1048576" "25000 25000"; do
    rm -f p.pvs*
    run create p.pvs --part-size ${entry% *}
    expect_ok "create --part-size ${entry% *}"
    run info p.pvs
    expect_out "^greatest part size  *${entry#* }$" "--part-size ${entry% *}"
  done
}

# Progress bars appear on a terminal only (native: script gives a pty).
group_progress() {
  new_storage s.pvs --compression bzip2
  script -qec "$bin add s.pvs mixed.bin" /dev/null >tty.out 2>&1
  grep -q "adding 1 of 1 file, .* of " tty.out || fail "no progress line on a terminal: $(head -c 300 tty.out)"
  # One line for the whole command, never wider than the terminal.
  script -qec "stty cols 40; $bin add s.pvs photo.jpg logo.png licence.txt icon.png --name very/long/folder/name/" \
    /dev/null >tty.out 2>&1
  [[ $(tr '\r' '\n' <tty.out | grep -c "adding [0-9]* of 4 files") -ge 1 ]] || fail "no line for the command: $(cat -A tty.out)"
  tr '\r' '\n' <tty.out | awk 'length($0) > 39 { bad = 1 } END { exit bad }' || fail "a line wider than 40 columns: $(cat -A tty.out)"
  [[ $(grep -c . tty.out) -eq 1 ]] || fail "more than one line for one command: $(cat -A tty.out)"
  script -qec "stty cols 50; $bin extract s.pvs -C xp" /dev/null >tty.out 2>&1
  tr '\r' '\n' <tty.out | grep -q "extracting 5 of 5 files" || fail "no line for the whole extraction: $(cat -A tty.out)"
  tr '\r' '\n' <tty.out | awk 'length($0) > 49 { bad = 1 } END { exit bad }' || fail "extract: a line wider than 50 columns: $(cat -A tty.out)"
  # -v on a terminal: the names on their own lines, the progress line below.
  script -qec "$bin -v extract s.pvs -C xv" /dev/null >tty.out 2>&1
  [[ $(tr '\r' '\n' <tty.out | grep -c "^extracted ") -eq 5 ]] || fail "extract -v on a terminal: $(cat -A tty.out)"
  script -qec "$bin --quiet extract s.pvs -C q" /dev/null >tty.out 2>&1
  [[ ! -s tty.out ]] || fail "--quiet still shows progress: $(head -c 300 tty.out)"
  run extract s.pvs -C x
  expect_ok "no progress without a terminal"
  expect_same x/mixed.bin mixed.bin "extract"
}

# Files and times as archiver users expect them: the source file's time kept
# and given back, standard input as a file, missing inputs named while the
# others go in, folders made with their parents and removed with their
# contents, existing files on extract, blocks of files with their own password.
group_files() {
  new_storage s.pvs --compression zlib
  cp photo.jpg old.jpg
  touch -d '2001-02-03 12:34:56' old.jpg
  run add s.pvs old.jpg licence.txt
  expect_ok "add"
  run list s.pvs --long
  expect_out " 2001-02-03 [0-9][0-9]:[0-9][0-9]:56 old.jpg" "the source file's time in the entry"
  run extract s.pvs -C t
  expect_ok "extract"
  [[ $(stat -c %Y t/old.jpg) -eq $(stat -c %Y old.jpg) ]] ||
    fail "the extracted file's time: $(stat -c %y t/old.jpg) instead of $(stat -c %y old.jpg)"

  # Standard input, binary, under a name whose folders do not exist yet.
  pv add s.pvs - --name in/put/logo.png <logo.png >out 2>err.raw
  rc=$?
  settle
  expect_ok "add - with --name in new folders"
  run cat s.pvs in/put/logo.png
  expect_same out logo.png "the file read from standard input"
  run add s.pvs -
  expect_fail 2 "give its stored name with --name" "add - without --name"

  # Missing inputs anywhere among the others: each named, the rest added.
  local args
  while read -r args; do
    new_storage m.pvs --force
    # shellcheck disable=SC2086
    run add m.pvs $args
    [[ $rc -eq 1 && $(wc -l <err) -eq 2 ]] && grep -q 'gone1: cannot read it' err && grep -q 'gone2: cannot read it' err ||
      fail "add $args: exit $rc, stderr: $(cat err)"
    run list m.pvs
    [[ $(sort out.txt | tr '\n' ' ') == "licence.txt logo.png " ]] || fail "add $args: stored $(cat out.txt)"
  done <<'CASES'
gone1 licence.txt gone2 logo.png
licence.txt logo.png gone1 gone2
gone1 gone2 licence.txt logo.png
CASES
  run extract s.pvs gone1 old.jpg gone2 -C x
  [[ $rc -eq 1 && $(wc -l <err) -eq 2 ]] || fail "extract with missing names: exit $rc, stderr: $(cat err)"
  expect_same x/old.jpg photo.jpg "extract with missing names around a good one"
  run add none.pvs licence.txt
  expect_fail 1 "none.pvs: No such file or directory (make it with pictavo create none.pvs)" "add to a missing storage"
  [[ -e none.pvs ]] && fail "add to a missing storage made a file"

  # Folders with their parents, and removed with their contents.
  local step want what
  while IFS='|' read -r step want what; do
    # shellcheck disable=SC2086
    run $step
    if [[ -z $want ]]; then expect_ok "$what"; else expect_fail 1 "$want" "$what"; fi
  done <<'CASES'
mkdir s.pvs -p a/b/c||mkdir -p of three new folders
mkdir s.pvs --parents a/b||mkdir -p of an existing folder
mkdir s.pvs -p old.jpg/x|is not a folder|mkdir -p below a file
add s.pvs logo.png --name a/b/new/deep/logo.png||add into new folders below existing ones
rm s.pvs a|is not empty|rm of a folder with contents
rm s.pvs -r a in||rm -r of folders with contents
CASES
  run list s.pvs
  expect_list "licence.txt|old.jpg" "the storage after rm -r"
  check_clean s.pvs

  # An existing file on extract: -y replaces it, -n keeps it, and without a
  # terminal to ask on it is replaced.
  local flag keep
  while read -r flag keep; do
    rm -rf ow
    mkdir ow
    echo mine >ow/licence.txt
    [[ $flag == none ]] && flag=
    # shellcheck disable=SC2086
    run extract s.pvs licence.txt old.jpg -C ow $flag
    expect_ok "extract ${flag:-without a flag}"
    if [[ $keep == yes ]]; then
      [[ $(cat ow/licence.txt) == mine ]] || fail "extract $flag replaced the existing file"
    else
      expect_same ow/licence.txt licence.txt "extract $flag"
    fi
    expect_same ow/old.jpg photo.jpg "extract $flag beside an existing file"
  done <<'CASES'
-y no
--yes no
-n yes
--keep yes
none no
CASES
  run extract --help
  expect_out "existing files are replaced unless -n" "extract --help on existing files"

  # On a terminal extract asks (native: script gives a pty). Both targets
  # exist; the answers, then what each holds afterwards and the exit status.
  if [[ -z $runner ]]; then
    local answers licence old status
    while read -r answers licence old status; do
      rm -rf ow
      mkdir ow
      echo mine >ow/licence.txt
      echo mine >ow/old.jpg
      printf "${answers//,/\\n}\n" | script -qec "$bin extract s.pvs licence.txt old.jpg -C ow" /dev/null >tty.out 2>&1
      rc=$?
      [[ $rc -eq $status ]] || fail "answers $answers: exit $rc: $(head -c 400 tty.out)"
      grep -qF 'replace "ow/licence.txt"?' tty.out && grep -qF '[y/N/a(ll)/s(kip all)/q(uit)]' tty.out ||
        fail "answers $answers: no question: $(head -c 400 tty.out)"
      for f in licence:licence.txt old:old.jpg; do
        local kept=${f%%:*}
        if [[ ${!kept} == mine ]]; then
          [[ $(cat "ow/${f#*:}") == mine ]] || fail "answers $answers: ${f#*:} was replaced"
        else
          expect_same "ow/${f#*:}" "${!kept}" "answers $answers: ${f#*:}"
        fi
      done
    done <<'CASES'
y,n licence.txt mine 0
a licence.txt photo.jpg 0
, mine mine 0
n,y mine photo.jpg 0
s mine mine 0
q mine mine 1
CASES
  fi

  # check opens the blocks of a file with its own password when given it: a
  # changed byte of its enciphered data (the page checksum kept right) shows.
  new_storage p.pvs
  run add p.pvs mixed.bin --compression zlib --file-password-file file.pw
  run check p.pvs --file-password-file file.pw
  expect_ok "check with the file password"
  expect_out "1 file (1 compressed" "check with the file password opens its blocks"
  grep -q "blocks were not" out.txt && fail "check with the file password left blocks unchecked"
  local page_at=$((280 + 10 * 4096))
  flip_byte p.pvs $((page_at + 32 + 1001))
  flip_byte p.pvs $((page_at + 4 + 1))
  run check p.pvs
  expect_out "blocks were not" "check without the file password"
  run check p.pvs --file-password-file file.pw
  [[ $rc -eq 1 ]] && grep -q '^stored file "mixed.bin" (entry 0), block' out.txt ||
    fail "check of a damaged block of a file with its own password: exit $rc: $(cat out.txt err)"
  run check p.pvs --file-password-file wrong.pw
  expect_out "blocks were not" "check with a wrong file password"

  # -v names what was processed on standard output; without it nothing.
  new_storage v.pvs
  run -v add v.pvs photo.jpg logo.png --name pics/
  expect_ok "add -v"
  # (The Windows build shows stored paths with \.)
  [[ $(tr '\\' / <out.txt) == $'added pics/photo.jpg\nadded pics/logo.png' ]] || fail "add -v lists: $(cat out.txt)"
  run add v.pvs licence.txt
  [[ ! -s out ]] || fail "add without -v lists: $(cat out.txt)"
  run -v extract v.pvs -C vx
  [[ $(tr '\\' / <out.txt | sort | tr '\n' ' ') == "extracted licence.txt extracted pics/logo.png extracted pics/photo.jpg " ]] ||
    fail "extract -v lists: $(cat out.txt)"
  run -v rm v.pvs pics -r
  [[ $(tr '\\' / <out.txt | tr '\n' ' ') == "removed pics/logo.png removed pics/photo.jpg removed pics " ]] ||
    fail "rm -r -v lists: $(cat out.txt)"

  # Names Windows cannot hold, or too long to be a file name here, are stored
  # with a warning each (a folder once for all its files); add succeeds.
  if [[ -z $runner ]]; then
    rm -rf odd
    mkdir -p 'odd/nul.d'
    for f in CON.txt 'a:b.txt' 'trail.' 'q?.jpg' 'ok.txt' 'nul.d/x.txt' 'nul.d/y.txt'; do echo x >"odd/$f"; done
    new_storage w.pvs
    run add w.pvs odd/CON.txt 'odd/a:b.txt' odd/trail. 'odd/q?.jpg' odd/ok.txt
    [[ $rc -eq 0 ]] || fail "add of odd names: exit $rc: $(cat err)"
    while IFS='|' read -r name reason; do
      grep -qxF "pictavo: warning: $name: $reason" err || fail "no warning for $name: $(cat err)"
    done <<'CASES'
CON.txt|CON is a device name on Windows
a:b.txt|holds :, which Windows does not allow in a file name
trail.|ends with a dot or a space, which Windows drops from a file name
q?.jpg|holds ?, which Windows does not allow in a file name
CASES
    [[ $(wc -l <err) -eq 4 ]] || fail "warnings beyond the four odd names: $(cat err)"
    run add w.pvs odd/nul.d/x.txt odd/nul.d/y.txt --name nul.d/
    [[ $(grep -c "warning: nul.d: NUL is a device name" err) -eq 1 && $(wc -l <err) -eq 1 ]] ||
      fail "folder warned other than once: $(cat err)"
    run add w.pvs odd/ok.txt --name "$(printf 'l%.0s' {1..252}).txt"
    grep -q "longer than 255 bytes" err || fail "no warning for a 256-byte name: $(cat err)"
    run list w.pvs
    [[ $(grep -c . out.txt) -eq 7 ]] || fail "odd names not all stored: $(cat out.txt)"
  fi
}

"group_$group"
finish
