#!/usr/bin/env bash
# Replacing a storage (compact, create --force, passwd) stopped or failed at every
# write, rename, flush and removal it makes: strace kills the real tool at the
# K-th call of one kind, or makes that call fail, for K = 1, 2, ... until a
# run makes fewer calls. After each run the next command that opens the
# storage finishes or undoes the switch; then every file must read back byte
# for byte, check must find nothing, and a compact must run clean and leave
# no work folder or switch record behind.
#
# usage: switch_fault_test.sh GROUP BINARY     (GROUP: faults, passwd, locks, records)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1" "$2"
group="$1"
strace -f -qq -o /dev/null -e trace=none true 2>/dev/null || skip "strace cannot trace here"

pv() { "$bin" "$@"; }

# --- fixtures -----------------------------------------------------------------
mkdir -p files
head -c 70000 /dev/urandom >files/one.bin
head -c 9000 /dev/urandom >files/two.bin
head -c 30000 /dev/urandom >files/gone.bin
printf 'a short text\n' >files/three.txt
echo "store key" >pw

# A storage with holes to compact: STORE [create options]
make_storage() {
  local store="$1"
  shift
  pv create "$store" "$@" >/dev/null &&
    pv add "$store" -p pw files/gone.bin files/one.bin files/two.bin files/three.txt >/dev/null &&
    pv rm "$store" -p pw gone.bin >/dev/null || fail "cannot make $store"
}
make_storage single.pvs -p pw --compression zlib
make_storage split.pvs -p pw --part-size 20000
mkdir -p fixture
mv single.pvs split.pvs* fixture/
expected_list() { printf '%s\n' one.bin three.txt two.bin; }

points=0
lost=0
# After a faulted run on STORE: the next open, the files, check, a compact.
# WANT is "old" (the files must be there) or "either" (old or empty, for
# create --force).
verify() { # STORE WANT WHAT
  local store="$1" want="$2" what="$3" names
  pv list "$store" -p pw >list.out 2>list.err
  if [[ $? -ne 0 ]]; then
    fail "$what: the next open fails: $(cat list.err)"
    lost=$((lost + 3))
    return
  fi
  [[ -e $store.pictavo-switch ]] && fail "$what: the switch record stays after the next open"
  names="$(sort list.out)"
  if [[ $want == either && -z $names ]]; then
    :  # the new, empty storage took the old one's place
  elif [[ $names != "$(expected_list)" ]]; then
    fail "$what: the storage lists $(echo $names)"
    lost=$((lost + 3))
  else
    local f
    for f in one.bin two.bin three.txt; do
      pv cat "$store" -p pw "$f" >cat.out 2>cat.err
      if ! cmp -s cat.out "files/$f"; then
        fail "$what: $f does not read back: $(cat cat.err)"
        lost=$((lost + 1))
      fi
    done
  fi
  pv check "$store" -p pw >check.out 2>&1 || fail "$what: check: $(cat check.out)"
  pv compact "$store" -p pw >compact.out 2>compact.err || fail "$what: the compact after: $(cat compact.err)"
  [[ $(grep -vc '^pictavo: note: ' compact.err) -eq 0 ]] || fail "$what: the compact after says: $(cat compact.err)"
  compgen -G ".pictavo-*" >/dev/null && fail "$what: left after the next compact: $(ls -d .pictavo-*)"
  [[ -e $store.pictavo-switch ]] && fail "$what: a switch record stays"
}

restore() { # STORE
  rm -rf ./*.pvs* .pictavo-*
  cp -a fixture/"$1"* .
}

# Runs COMMAND... with the K-th call of SYSCALL faulted (ACTION: signal=KILL
# or error=EIO) for K = 1, 2, ... and verifies each; stops once a run meets
# no K-th call.
fault_loop() { # STORE WANT SYSCALL ACTION COMMAND...
  local store="$1" want="$2" call="$3" action="$4" k
  shift 4
  for ((k = 1; k < 2000; k++)); do
    restore "$store"
    # In the background and waited for, so that the shell does not announce
    # each kill.
    strace -f -qq -o trace.log -e trace="$call" -e inject="$call:$action:when=$k" "$bin" "$@" >run.out 2>run.err &
    wait $!
    local rc=$?
    if ! grep -q "INJECTED\|killed by SIGKILL" trace.log; then
      [[ $rc -eq 0 ]] || fail "$* with no fault: exit $rc: $(cat run.err)"
      break
    fi
    points=$((points + 1))
    verify "$store" "$want" "$* with $call #$k $action (exit $rc)"
  done
  ((k > 1)) || fail "$*: no $call was made"
  echo "[$group] $*: $((k - 1)) points at $call ($action)"
}

commands=(
  "single.pvs old compact single.pvs -p pw"
  "split.pvs old compact split.pvs -p pw"
  "single.pvs either create single.pvs --force -p pw"
  "split.pvs either create split.pvs --force -p pw"
  "split.pvs either create split.pvs --force -p pw --part-size 400"
)
# passwd re-enciphers in a copy and switches to it as compact does; a group
# of its own (it doubles the time of the faults). A new page key under the
# same password: the files must read with it.
passwd_commands=(
  "single.pvs old passwd single.pvs -p pw --new-password-file pw"
  "split.pvs old passwd split.pvs -p pw --new-password-file pw"
)

fault_points() { # COMMAND-LINE...
  local line store want call
  for line in "$@"; do
    read -r store want cmd <<<"$line"
    for call in pwrite64 write ftruncate rename fsync unlink unlinkat rmdir mkdir; do
      # shellcheck disable=SC2086
      fault_loop "$store" "$want" "$call" signal=KILL $cmd
    done
    for call in pwrite64 ftruncate rename fsync unlink; do
      # shellcheck disable=SC2086
      fault_loop "$store" "$want" "$call" error=EIO $cmd
    done
    # Every flush failing: the command fails and the old storage stays.
    restore "$store"
    # shellcheck disable=SC2086
    strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO "$bin" $cmd >run.out 2>run.err
    local rc=$?
    [[ $rc -ne 0 ]] || fail "$cmd with every fsync failing exits 0"
    cmp -s "$store" "fixture/$store" || fail "$cmd with every fsync failing changed $store"
    verify "$store" old "$cmd with every fsync failing"
  done
  echo "[$group] fault points tried: $points, files lost: $lost"
  ((lost == 0)) || fail "$lost files lost"
}
group_faults() { fault_points "${commands[@]}"; }
group_passwd() { fault_points "${passwd_commands[@]}"; }

# The storage stays held from the copy to the end of the switch: an add made
# while compact or create --force is paused at any rename is refused, and one
# made after it is kept.
group_locks() {
  local line store want k rc renames waited
  head -c 5000 /dev/urandom >late.bin
  for line in "${commands[@]}" "${passwd_commands[@]}"; do
    read -r store want cmd <<<"$line"
    for ((k = 1; k < 50; k++)); do
      restore "$store"
      : >trace.log
      # shellcheck disable=SC2086
      strace -f -qq -o trace.log -e trace=rename -e inject=rename:delay_enter=1500000:when=$k "$bin" $cmd \
        >run.out 2>run.err &
      local pid=$!
      # Paused at the K-th rename: K-1 are done (and logged), and the record
      # is written (the first rename is the record's own).
      for ((waited = 0; waited < 500; waited++)); do
        if [[ $(grep -c 'rename(' trace.log) -ge $((k - 1)) ]] &&
          { compgen -G ".pictavo-*/record" >/dev/null || [[ -e $store.pictavo-switch ]]; }; then
          break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
      done
      sleep 0.1
      pv add "$store" -p pw late.bin >add.out 2>add.err
      rc=$?
      wait "$pid" || fail "$cmd paused at rename #$k: exit $?: $(cat run.err)"
      renames=$(grep -c 'rename(' trace.log)
      ((renames >= k)) || break
      points=$((points + 1))
      if [[ $rc -eq 0 ]]; then
        fail "$cmd paused at rename #$k: an add ran meanwhile"
      else
        grep -q "in use by another process" add.err || fail "$cmd paused at rename #$k: the add says $(cat add.err)"
      fi
      pv add "$store" -p pw late.bin >add.out 2>add.err || fail "add after $cmd: $(cat add.err)"
      { pv cat "$store" -p pw late.bin >cat.out 2>&1 && cmp -s cat.out late.bin; } || fail "late.bin is lost after $cmd"
    done
  done
  echo "[$group] pauses tried: $points"
}

# What a killed switch leaves, tampered with: the next open refuses what it
# cannot carry out and keeps the record; it waits for a switch in progress.
# Leftover work folders, files named like parts, a storage held elsewhere,
# and a failed compact that must not rewrite the header.
expect_open_fails() { # STORE PATTERN WHAT
  pv list "$1" -p pw >list.out 2>list.err
  local rc=$?
  [[ $rc -eq 1 ]] || fail "$3: the next open exits $rc"
  grep -q "$2" list.err || fail "$3: the next open says $(cat list.err)"
  [[ -e $1.pictavo-switch ]] || fail "$3: the record was removed"
}
# Zeroes a storage's key check (as storages made before key checks have
# none) and mends the header's checksum.
strip_key_check() { # FILE
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(280)
    h = bytearray(f.read(256))
    h[236:256] = bytes(20)
    x = 0
    for i in range(12, 256, 4):
        x ^= struct.unpack_from('<I', h, i)[0]
    struct.pack_into('<I', h, 8, x)
    f.seek(280)
    f.write(h)
PY
}
group_records() {
  # Killed at the third rename: the record (1) and the first part (2) are in
  # place, the other parts still in the work folder. (Made afresh each time:
  # the record knows its files by their identity, which a copy does not keep.)
  kill_in_switch() {
    restore split.pvs
    strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=KILL:when=3 "$bin" compact split.pvs -p pw \
      >/dev/null 2>&1 &
    wait $!
    [[ -e split.pvs.pictavo-switch ]] || fail "no record after a kill in the middle of the switch"
  }
  kill_in_switch
  flock -n split.pvs.pictavo-switch sleep 2 &
  sleep 0.3
  expect_open_fails split.pvs "in use by another process" "a record held by a run in progress"
  wait

  local copy
  copy=$(compgen -G ".pictavo-compact-*/split.pvs1")
  rm -f "$copy"
  expect_open_fails split.pvs "no longer whole" "a half switch whose copy lost a part"

  kill_in_switch
  printf 'X' | dd of=split.pvs.pictavo-switch bs=1 seek=30 conv=notrunc status=none
  expect_open_fails split.pvs "is damaged" "a record with a changed byte"
  kill_in_switch
  truncate -s 20 split.pvs.pictavo-switch
  expect_open_fails split.pvs "is damaged" "a record cut short"

  kill_in_switch
  # Made beside the part and renamed over it, so that it cannot take the
  # part's inode number: files are told apart by device and inode.
  echo "someone else's" >split.pvs1.other
  mv -f split.pvs1.other split.pvs1
  expect_open_fails split.pvs "changed since" "a part replaced since the record was written"
  grep -q "someone else's" split.pvs1 || fail "a file the record does not know was replaced"

  kill_in_switch
  mkdir -p copied
  cp -a split.pvs* .pictavo-* copied/
  rm -rf ./split.pvs* .pictavo-*
  cp -a copied/. .
  rm -rf copied
  expect_open_fails split.pvs "no longer the ones it was written for" "a half switch copied elsewhere"

  kill_in_switch
  verify split.pvs old "the next open after a kill in the middle of the switch"

  # Work folders left by killed runs: ours go, empty ones go, others stay
  # and are named.
  restore single.pvs
  mkdir .pictavo-compact-aaaaaaa1 .pictavo-compact-aaaaaaa2 .pictavo-create-aaaaaaa3 .pictavo-compact-aaaaaaa4
  printf 'storage single.pvs\nprocess 1\n' >.pictavo-compact-aaaaaaa1/owner
  cp fixture/single.pvs .pictavo-compact-aaaaaaa1/
  printf 'storage other.pvs\nprocess 1\n' >.pictavo-create-aaaaaaa3/owner
  cp fixture/single.pvs .pictavo-create-aaaaaaa3/other.pvs
  : >.pictavo-compact-aaaaaaa4/owner
  pv compact single.pvs -p pw >compact.out 2>compact.err || fail "compact beside leftovers: $(cat compact.err)"
  [[ $(ls -d .pictavo-*) == .pictavo-create-aaaaaaa3 ]] || fail "work folders after compact: $(ls -d .pictavo-*)"
  [[ $(cat compact.err) == "pictavo: note: .pictavo-create-aaaaaaa3: "*"beside single.pvs"* ]] ||
    fail "what compact says of another run's folder: $(cat compact.err)"
  rm -rf .pictavo-*

  # A file beside the storage named like a part is never taken for one.
  rm -f ./*.pvs*
  echo "mine" >p.pvs1
  pv create p.pvs -p pw --part-size 20000 && pv add p.pvs -p pw files/*.bin >/dev/null && pv rm p.pvs -p pw gone.bin ||
    fail "cannot make p.pvs"
  pv compact p.pvs -p pw >/dev/null 2>compact.err || fail "compact beside p.pvs1: $(cat compact.err)"
  pv create p.pvs --force -p pw --part-size 4000 2>create.err || fail "create --force beside p.pvs1: $(cat create.err)"
  pv add p.pvs -p pw files/one.bin && pv check p.pvs -p pw >/dev/null || fail "the storage made beside p.pvs1"
  [[ $(cat p.pvs1) == mine ]] || fail "p.pvs1, no part of the storage, was replaced"
  pv create p.pvs --force -p pw 2>create.err || fail "create --force over a split storage: $(cat create.err)"
  [[ $(ls p.pvs*) == "p.pvs"$'\n'"p.pvs1" ]] || fail "create --force left old parts: $(ls p.pvs*)"

  # A storage another process holds is not replaced.
  restore single.pvs
  flock -s single.pvs sleep 2 &
  sleep 0.3
  pv create single.pvs --force >create.out 2>create.err && fail "create --force over a storage in use succeeded"
  grep -q "in use by another process" create.err || fail "create --force over a storage in use says $(cat create.err)"
  wait
  cmp -s single.pvs fixture/single.pvs || fail "create --force over a storage in use changed it"

  # A failed compact of a storage without a key check leaves every byte.
  for store in single.pvs split.pvs; do
    restore "$store"
    strip_key_check "$store"
    pv list "$store" -p pw >/dev/null 2>list.err || fail "$store without its key check: $(cat list.err)"
    mkdir -p fixture-nokey && cp -a "$store"* fixture-nokey/
    strace -f -qq -o /dev/null -e trace=rename -e inject=rename:error=EIO:when=1 "$bin" compact "$store" -p pw \
      >/dev/null 2>compact.err
    [[ $? -eq 1 ]] || fail "a compact whose switch could not start: $(cat compact.err)"
    local part
    for part in "$store"*; do
      cmp -s "$part" "fixture-nokey/$part" || fail "a failed compact changed $part"
    done
    rm -rf fixture-nokey
  done
}

"group_$group"
finish
