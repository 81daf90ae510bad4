#!/usr/bin/env bash
# Extraction over existing files, traced by strace on the native binary: an
# existing file gives its name to the new one by an exchange of names (a new
# name by a rename), --sync puts every file on the disk before it takes its
# name and a flush that fails keeps the old file, and the temporary files
# that a killed extraction left are removed by the next one.
#
# usage: extract_over_test.sh BINARY
# Exits 77 (skipped) where strace cannot trace here.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "extract over" "$1"
strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"

# Eight files of a few blocks each, stored compressed and plain.
mkdir in
for i in 1 2 3 4 5 6 7 8; do
  for j in $(seq $((i * 400))); do echo "file $i line $j"; done >in/f$i.txt
done
"$bin" -q create s.pvs --compression zlib && (cd in && "$bin" -q add ../s.pvs f*.txt) || { echo "fixture"; exit 1; }
old_files() { # DIR: the eight names, each holding "old"
  rm -rf "$1"
  mkdir "$1"
  for i in 1 2 3 4 5 6 7 8; do echo old >"$1/f$i.txt"; done
}
leftovers() { find "$1" -name '.pictavo\\*' | wc -l; }
traced() { # TRACE ARGS...: the tool under strace -f, its calls in TRACE
  local trace="$1"
  shift
  strace -f -o "$trace" -e trace=rename,renameat,renameat2,fsync,fdatasync,unlink "$@" </dev/null >out 2>err
  rc=$?
}

# Over existing files: eight exchanges (no rename), no flush, every file new.
old_files over
traced over.trace "$bin" -q extract s.pvs -C over -y
[[ $rc -eq 0 ]] || fail "extract over existing files: exit $rc: $(cat err)"
[[ $(grep -c 'renameat2(.*RENAME_EXCHANGE' over.trace) -eq 8 ]] || fail "not 8 exchanges: $(grep rename over.trace)"
grep -qE '(^|[0-9] )rename(at)?\(' over.trace && fail "a rename over an existing file: $(grep rename over.trace)"
grep -q 'fsync\|fdatasync' over.trace && fail "a flush without --sync: $(grep sync over.trace)"
diff -r in over >/dev/null || fail "extract over existing files: the files differ"
[[ $(leftovers over) -eq 0 ]] || fail "temporary files left: $(ls -A over)"

# Into an empty folder there is nothing to exchange with: renames.
traced empty.trace "$bin" -q extract s.pvs -C empty -y
grep -q 'RENAME_EXCHANGE' empty.trace && fail "an exchange into an empty folder"
diff -r in empty >/dev/null || fail "extract into an empty folder: the files differ"

# --sync: each file flushed before it takes its name, in the same thread.
old_files synced
traced sync.trace "$bin" -q extract s.pvs -C synced -y --sync
[[ $rc -eq 0 ]] || fail "extract --sync: exit $rc: $(cat err)"
diff -r in synced >/dev/null || fail "extract --sync: the files differ"
for i in 1 2 3 4 5 6 7 8; do
  awk -v name="synced/f$i.txt" '
    /fsync\(/ { pid = $1; flushed[pid] = 1 }
    /RENAME_EXCHANGE/ && index($0, "\"" name "\"") { ok = flushed[$1]; delete flushed[$1]; found = 1 }
    END { exit !(found && ok) }' sync.trace || fail "f$i.txt took its name without a flush before: $(grep -E "fsync|f$i.txt" sync.trace)"
done

# strace counts calls per thread: the runs below that fail or stop the N-th
# call are held to one processor, where the tool starts no helper thread.
# A flush that fails (the third): that file is named, the user's old file of
# that name stays, the others are extracted, nothing temporary is left.
old_files failed
taskset -c 0 strace -f -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=3 \
  "$bin" -q extract s.pvs -C failed -y --sync </dev/null >out 2>err
rc=$?
[[ $rc -eq 1 ]] || fail "a failed flush: exit $rc instead of 1: $(cat err)"
[[ $(grep -c 'cannot write .*Input/output error' err) -eq 1 ]] || fail "a failed flush is not one failure: $(cat err)"
kept=0
for i in 1 2 3 4 5 6 7 8; do
  if [[ $(cat failed/f$i.txt) == old ]]; then
    kept=$((kept + 1))
    grep -q "f$i.txt" err || fail "f$i.txt kept its old file without a word: $(cat err)"
  else
    cmp -s in/f$i.txt failed/f$i.txt || fail "f$i.txt is neither old nor new after a failed flush"
  fi
done
[[ $kept -eq 1 ]] || fail "$kept old files kept after one failed flush"
[[ $(leftovers failed) -eq 0 ]] || fail "temporary files left after a failed flush: $(ls -A failed)"

# Killed at its fifth write (SIGKILL: no clean-up runs), an extraction leaves
# temporary files; the next extraction into that folder removes them.
old_files killed
taskset -c 0 strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=5 \
  "$bin" -q extract s.pvs -C killed -y </dev/null >/dev/null 2>&1
[[ $(leftovers killed) -gt 0 ]] || fail "the killed extraction left no temporary file to clean up: $(ls -A killed)"
for i in 1 2 3 4 5 6 7 8; do
  [[ $(cat killed/f$i.txt) == old ]] || cmp -s in/f$i.txt killed/f$i.txt || fail "f$i.txt is neither old nor new after a kill"
done
"$bin" -q extract s.pvs f1.txt -C killed -y </dev/null >out 2>err || fail "extract after a kill: $(cat err)"
[[ $(leftovers killed) -eq 0 ]] || fail "temporary files of the killed run stay: $(ls -A killed)"

finish
