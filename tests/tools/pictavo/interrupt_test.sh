#!/usr/bin/env bash
# Real signals sent to the real pictavo binary in the middle of a large file,
# and the memory that adding a large file or stream takes.
#
# usage: interrupt_test.sh GROUP BINARY
#   signals: SIGINT, SIGTERM and SIGHUP stop add (every compression type),
#            extract and compact within a block; the delay from the signal
#            to the exit is printed and held to a generous bound (the tool
#            runs on one processor, where a stop that waits for a whole
#            64 MiB piece takes many seconds); a second signal during the
#            clean-up does not end it half way.
#   memory:  add - and add of a file of 1 GiB run in bounded memory, and a
#            stream is stored as a file of the same bytes is.
# Native only: Wine does not pass signals on.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1" "$2"
group="$1"
writer=""
at_exit() { [[ -n ${writer:-} ]] && kill "$writer" 2>/dev/null; }

pv() { "$bin" -q "$@"; }
# One processor, where one is there to choose: every block is packed in turn.
one_cpu=()
command -v taskset >/dev/null && taskset -c 0 true 2>/dev/null && one_cpu=(taskset -c 0)

# Starts the tool in the background with the signals at their defaults (a
# shell without job control would have them ignored); pid is the tool.
start() {
  env --default-signal=INT,TERM,HUP "${one_cpu[@]}" "$bin" -q "$@" </dev/null >out 2>err &
  pid=$!
  started=$(date +%s%N)
}
# Waits until PATH (a file, or the files a glob names) holds BYTES more than
# at the start, or SECONDS have gone by since start, or the tool ended.
wait_for() { # PATTERN BYTES SECONDS
  local first now size
  first=$(du -scb $1 2>/dev/null | tail -1 | cut -f1)
  while kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s%N)
    size=$(du -scb $1 2>/dev/null | tail -1 | cut -f1)
    ((size - first >= $2 || (now - started) / 1000000 >= $3 * 1000)) && return 0
    sleep 0.02
  done
}
# Sends the first signal, then the others (if any) 20 ms apart, while the
# tool cleans up (one that has ended by then is not sent them); rc and delay
# (ms from the first signal to the exit).
stop() { # SIGNAL...
  local t0 t1 s
  t0=$(date +%s%N)
  kill -s "$1" "$pid" 2>/dev/null || fail "$what: the tool had ended before SIG$1"
  shift
  for s in "$@"; do
    sleep 0.02
    kill -s "$s" "$pid" 2>/dev/null
  done
  wait "$pid"
  rc=$?
  t1=$(date +%s%N)
  delay=$(((t1 - t0) / 1000000))
}
status_of() { case "$1" in INT) echo 130 ;; TERM) echo 143 ;; HUP) echo 129 ;; esac; }
number_of() { case "$1" in INT) echo 2 ;; TERM) echo 15 ;; HUP) echo 1 ;; esac; }
expect_stopped() { # SIGNAL MESSAGE BOUND-MS
  local want
  want=$(status_of "$1")
  [[ $rc -eq $want ]] || fail "$what: exit $rc instead of $want, stderr: $(cat err)"
  grep -q "^pictavo: interrupted (signal $(number_of "$1")); $2" err ||
    fail "$what: no clean stop: $(cat err)"
  ((delay <= $3)) || fail "$what: stopped $delay ms after the signal (at most $3 expected)"
  note "$what: stopped $delay ms after SIG$1"
}

# Text that every type packs slowly enough: base64 of random bytes.
text() { head -c $(($1 * 3 / 4)) /dev/urandom | base64 -w 76 | head -c "$1"; }

group_signals() {
  text 150000000 >big.txt
  text 3000 >small.txt
  pv create s.pvs
  pv add s.pvs small.txt
  cp s.pvs before.pvs
  local signals=(INT TERM HUP) i=0 type
  # Every type, in the middle of a file larger than one piece: the file is
  # undone, the file before stays, the storage checks sound.
  for type in store zlib-fast zlib zlib-max bzip2-fast bzip2 bzip2-max ppmd-fast ppmd ppmd-max; do
    local signal=${signals[i % 3]}
    i=$((i + 1))
    what="SIG$signal during add --compression $type"
    cp before.pvs s.pvs
    start add s.pvs big.txt --compression "$type"
    wait_for s.pvs 20000000 1
    stop "$signal"
    expect_stopped "$signal" "the file being added was undone" 2500
    [[ $(pv list s.pvs </dev/null) == "small.txt" ]] || fail "$what: list gives $(pv list s.pvs </dev/null)"
    pv check s.pvs </dev/null >check.out 2>&1 || fail "$what: check: $(cat check.out)"
    # The pages given back at the end of the file go from the disk too (up
    # to an extent of slack), as long as the add made no free-space bitmap
    # page out there.
    (($(stat -c %s s.pvs) <= $(stat -c %s before.pvs) + 65536)) ||
      fail "$what: the storage grew from $(stat -c %s before.pvs) to $(stat -c %s s.pvs) bytes"
  done

  # A file that fits in one piece is packed ahead on the helper threads: the
  # wait for it is cut short too.
  head -c 40000000 big.txt >mid.txt
  what="SIGINT while a file is packed ahead"
  cp before.pvs s.pvs
  start add s.pvs mid.txt --compression ppmd
  wait_for s.pvs 100000000 1
  stop INT
  expect_stopped INT "the file being added was undone" 2500
  pv check s.pvs </dev/null >check.out 2>&1 || fail "$what: check: $(cat check.out)"

  # Ctrl-C pressed again (and again) while the command cleans up: it still
  # ends as the first signal asked, with its message.
  what="SIGINT twice and SIGTERM during add"
  cp before.pvs s.pvs
  start add s.pvs big.txt --compression ppmd
  wait_for s.pvs 20000000 1
  stop INT INT TERM
  expect_stopped INT "the file being added was undone" 2500
  pv check s.pvs </dev/null >check.out 2>&1 || fail "$what: check: $(cat check.out)"

  # Standard input cut short by the signal is not stored as if whole.
  what="SIGINT while add - waits for standard input"
  cp before.pvs s.pvs
  mkfifo input
  { head -c 5000000 big.txt; sleep 20; } >input &
  writer=$!
  env --default-signal=INT "$bin" -q add s.pvs - --name piped.txt <input >out 2>err &
  pid=$!
  started=$(date +%s%N)
  wait_for s.pvs 100000000 1
  stop INT
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  writer=""
  expect_stopped INT "the file being added was undone" 2500
  [[ $(pv list s.pvs </dev/null) == "small.txt" ]] || fail "$what: list gives $(pv list s.pvs </dev/null)"

  # extract: no part of the file stays, whichever signal.
  pv create x.pvs --compression bzip2-fast
  pv add x.pvs big.txt small.txt
  for signal in INT TERM HUP; do
    what="SIG$signal during extract"
    rm -rf out.d
    mkdir out.d
    start extract x.pvs -C out.d
    wait_for out.d 20000000 1
    stop "$signal"
    expect_stopped "$signal" "the files not yet complete were removed" 2500
    # The small file may have been complete before the signal.
    [[ ! -e out.d/small.txt ]] || cmp -s out.d/small.txt small.txt || fail "$what: small.txt differs"
    [[ -z $(ls -A out.d | grep -vx small.txt) ]] || fail "$what: left $(ls -A out.d)"
  done

  # compact: the copy of a large file is given up where it is; the storage
  # and the folder beside it stay as they were.
  truncate -s 400M zeros.bin
  pv create c.pvs
  pv add c.pvs small.txt zeros.bin --compression store
  cp c.pvs c.before
  for signal in INT HUP; do
    what="SIG$signal during compact"
    start compact c.pvs
    wait_for ".pictavo-compact-*" 50000000 1
    stop "$signal"
    expect_stopped "$signal" "c.pvs was left as it was" 2500
    cmp -s c.pvs c.before || fail "$what: the storage changed"
    [[ -z $(ls -A | grep pictavo-) ]] || fail "$what: left $(ls -A | grep pictavo-)"
  done
}

group_memory() {
  if [[ ! -x /usr/bin/time ]]; then
    echo "SKIP: no /usr/bin/time to measure memory with"
    exit 77
  fi
  pv create m.pvs --compression zlib-fast
  # Peak resident memory in KiB of the tool reading a 1 GiB stream and a
  # 1 GiB file (sparse: it reads as zeros). Holding either whole would take
  # over a million KiB.
  head -c 1073741824 /dev/zero | /usr/bin/time -f %M -o rss.stdin "$bin" -q add m.pvs - --name stream.bin
  [[ $? -eq 0 ]] || fail "add - of 1 GiB"
  truncate -s 1G sparse.bin
  /usr/bin/time -f %M -o rss.file "$bin" -q add m.pvs sparse.bin </dev/null || fail "add of a 1 GiB file"
  local kind
  for kind in stdin file; do
    note "add of 1 GiB from $kind: peak resident memory $(tail -1 rss.$kind) KiB"
    (($(tail -1 rss.$kind) < 400000)) || fail "add of 1 GiB from $kind took $(tail -1 rss.$kind) KiB"
  done
  "$bin" cat m.pvs stream.bin </dev/null | cmp -s - sparse.bin || fail "the stream read back"

  # A stream is stored as a file of the same bytes is: one that fits in a
  # piece packed ahead, one larger than a piece, plain and compressed.
  text 3000000 >three.txt
  text 70000000 >seventy.txt
  local file type
  for type in store zlib bzip2-max; do
    for file in three.txt seventy.txt; do
      rm -f a.pvs b.pvs
      pv create a.pvs
      pv create b.pvs
      pv add a.pvs "$file" --compression "$type" </dev/null
      pv add b.pvs - --name "$file" --compression "$type" <"$file"
      "$bin" cat b.pvs "$file" </dev/null | cmp -s - "$file" || fail "$file from standard input ($type) read back"
      [[ $(stat -c %s a.pvs) -eq $(stat -c %s b.pvs) ]] && [[ $(cmp -l a.pvs b.pvs | wc -l) -lt 32 ]] ||
        fail "$file from standard input ($type) is stored otherwise than the file: $(cmp -l a.pvs b.pvs | wc -l) bytes differ"
    done
  done
}

case "$group" in
  signals) group_signals ;;
  memory) group_memory ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
finish
