#!/usr/bin/env bash
# Drives the native pictavo binary on real files: writing commands that must
# fail when the system cannot put their writes on the disk (fsync and
# fdatasync made to fail by strace), readers that must refuse pages that are
# not what they claim, and the key check of storages made with a password.
#
# usage: durability_test.sh BINARY
# Exits 77 (skipped) where strace cannot trace here.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" durability "$1"

run() {
  "$bin" "$@" </dev/null >out 2>err
  rc=$?
}
# Runs the tool with every fsync and fdatasync failing with EIO.
run_failing_flush() {
  strace -f -o /dev/null -e trace=fsync,fdatasync -e inject=fsync:error=EIO -e inject=fdatasync:error=EIO \
    "$bin" "$@" </dev/null >out 2>err
  rc=$?
}
expect_ok() { [[ $rc -eq 0 ]] || fail "$1: exit $rc: $(cat err)"; }
expect_refused() { # WHAT PATTERN
  [[ $rc -ne 0 ]] || fail "$1: exit 0"
  grep -q -- "$2" err || fail "$1: no \"$2\" in: $(cat err)"
}
page_at() { echo $((280 + $1 * 4096)); } # a page of a one-part storage
# Writes bytes (printf escapes) at an offset of a file.
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
zero_page() { dd if=/dev/zero of="$1" bs=1 seek="$(page_at "$2")" count=4096 conv=notrunc status=none; }
# The first data page of a stored file: its data area begins with its first bytes.
page_of() { # STORE BYTES
  local at
  at=$(LC_ALL=C grep -obUaF "$2" "$1" | head -1 | cut -d: -f1)
  echo $(((at - 32 - 280) / 4096))
}

if ! strace -f -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace here: skipped"
  exit 77
fi

head -c 300000 /dev/urandom >noise.bin
{
  echo "FIRSTPLAIN"
  for i in $(seq 4000); do echo "line $i of a text that packs well"; done
} >text.txt
{
  printf 'FIRSTPACKED'
  cat text.txt
} >packed.txt

# ---- a failed flush fails every writing command ----
run create s.pvs
expect_ok "create"
run add s.pvs noise.bin
expect_ok "add"
cp s.pvs before.pvs
run_failing_flush add s.pvs text.txt
expect_refused "add with a failing fsync" "s.pvs: the changes may not have been saved to the disk: Input/output error"
run_failing_flush mkdir s.pvs pics
expect_refused "mkdir with a failing fsync" "may not have been saved to the disk"
run_failing_flush rm s.pvs noise.bin
expect_refused "rm with a failing fsync" "may not have been saved to the disk"
# A repair that frees pages: an add killed while it writes leaves pages
# marked used that nothing owns.
cp before.pvs cut.pvs
(strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=20 \
  "$bin" add cut.pvs noise.bin --name again.bin </dev/null >/dev/null 2>&1; true) 2>/dev/null
run check cut.pvs
grep -q "marked used but nothing owns" out || fail "the killed add left no unowned pages: $(cat out err)"
cp cut.pvs cut2.pvs
run_failing_flush check cut.pvs --repair
expect_refused "check --repair with a failing fsync" "may not have been saved to the disk"
run check cut2.pvs --repair
expect_ok "check --repair"
# Reading writes nothing and flushes nothing.
run_failing_flush cat before.pvs noise.bin
expect_ok "cat with a failing fsync"
cmp -s out noise.bin || fail "cat with a failing fsync: not the file's bytes"

# ---- damaged pages are refused by every reader ----
run create d.pvs
run add d.pvs noise.bin text.txt --compression store
run add d.pvs packed.txt --compression zlib
expect_ok "add to d.pvs"
plain=$(page_of d.pvs FIRSTPLAIN)
packed=$(page_of d.pvs AACS)
# name|page|how|what check says
while IFS='|' read -r what page how said; do
  cp d.pvs bad.pvs
  case $how in
    zero) zero_page bad.pvs "$page" ;;
    retype) patch bad.pvs $(($(page_at "$page") + 8)) '\x05' ;;
    type7) patch bad.pvs $(($(page_at "$page") + 10)) '\x07'
           patch bad.pvs $(($(page_at "$page") + 32 + 100)) 'XY' ;;
  esac
  name=text.txt
  [[ $page == "$packed" ]] && name=packed.txt
  run cat bad.pvs $name
  [[ $rc -ne 0 ]] || fail "$what: cat exit 0"
  grep -q "FIRST" out && [[ $what == *first* ]] && fail "$what: cat wrote bytes of the file"
  cmp -s out $name && fail "$what: cat gave the whole file"
  run extract bad.pvs $name -C x
  [[ $rc -ne 0 ]] || fail "$what: extract exit 0"
  [[ -e x/$name ]] && fail "$what: extract left $name"
  run check bad.pvs
  [[ $rc -ne 0 ]] || fail "$what: check exit 0"
  grep -q -- "$said" out || fail "$what: check does not say \"$said\": $(head -c 300 out)"
  run cat bad.pvs noise.bin
  cmp -s out noise.bin || fail "$what: the other file is no longer read"
done <<CASES
zeroed first data page|$plain|zero|page type 0 instead of 6
zeroed first page of a compressed file|$packed|zero|page type 0 instead of 6
retyped first data page|$plain|retype|page type 5 instead of 6
checksum type 7, two bytes changed|$plain|type7|checksum mismatch
CASES
# A later page: cat writes the pages before it and says why it stopped.
cp d.pvs bad.pvs
zero_page bad.pvs $((plain + 2))
run cat bad.pvs text.txt
grep -q "text.txt: cannot read it: a damaged page (not the kind of page expected there) after 8128 of" err ||
  fail "cat of a zeroed third page: $(cat err)"
cmp -s out <(head -c 8128 text.txt) || fail "cat of a zeroed third page: not the bytes before it"

# ---- a storage made with a password has its key check, split or not ----
echo secret >pw
run create k.pvs --password-file pw
expect_ok "create with a password"
run create split.pvs --part-size 1M --password-file pw
expect_ok "create --part-size with a password"
for s in k.pvs split.pvs; do
  header=$(LC_ALL=C grep -obUaF AASFSSGN $s | head -1 | cut -d: -f1)
  [[ $(dd if=$s bs=1 skip=$((header + 236)) count=4 status=none) == PKC1 ]] || fail "$s: no key check in its header"
done

finish
