#!/usr/bin/env bash
# Drives the real pictavo binary of one build (pictavo.exe through the Wine
# runner) where a command of several inputs or entries meets one it cannot
# handle: an input it may not read, one that vanishes or changes while it is
# read. Each is named and the others are done (exit status 1). Also the
# smaller habits of the tool: list of a file, add of DIR/., rm -r -v, the
# exit status of refusals, the password question, the words of damage.
#
# usage: keep_going_test.sh BINARY [RUNNER]
# Prints a line per failed expectation and exits 1 when there was one.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "keep going" "$1" "${2:-}"

# The names list -r gives, one a line, sorted, with "/" between folders (the
# Windows build shows "\").
stored_names() { # STORE
  pv list -r "$1" </dev/null 2>/dev/null | tr -d '\r' | tr '\\' / | sort
}
expect_names() { # STORE EXPECTED (names separated by blanks) WHAT
  local want
  want="$(printf '%s\n' $2 | sort)"
  [[ "$(stored_names "$1")" == "$want" ]] || fail "$3: the storage holds $(stored_names "$1" | tr '\n' ' ')"
}

printf 'one\n' >f1
printf 'two\n' >f2
printf 'three\n' >f3
printf 'four\n' >f4
printf 'five\n' >f5
mkdir tree
for i in $(seq 20); do printf 'file %s\n' "$i" >"tree/t$i"; done

# --- inputs that cannot be read ----------------------------------------------
# Root reads every file: the unreadable ones are tried as an unprivileged
# user, where there is a way to become one. Wine keeps its prefix to the
# user who made it, so this is native only.
as_user=()
if [[ -z $runner ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    as_user=(env)
  elif command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
fi
if ((${#as_user[@]})); then
  mkdir user
  cp f1 f2 f3 f4 f5 user/
  printf 'secret\n' >user/secret
  cp -r tree user/tree
  chmod 755 "$work"
  [[ $(id -u) -eq 0 ]] && chown -R 65534:65534 user
  chmod 000 user/secret user/tree/t7
  (
    cd user || exit 1
    urun() {
      "${as_user[@]}" "$bin" "$@" </dev/null >../out 2>../err.raw
      rc=$?
    }
    urun create u6.pst
    urun add u6.pst f1 f2 secret f3 f4 f5
    echo "$rc" >../rc.6
    cp ../err.raw ../err.6
    urun create u9.pst
    urun add u9.pst tree
    echo "$rc" >../rc.9
    cp ../err.raw ../err.9
    # The unreadable file replaces nothing: its old version stays.
    chmod 644 secret
    urun add u6.pst secret
    chmod 000 secret
    urun add u6.pst secret f1
    echo "$rc" >../rc.old
    cp ../err.raw ../err.old
  )
  [[ $(cat rc.6) -eq 1 ]] || fail "add of six files, one unreadable: exit $(cat rc.6)"
  [[ $(cat err.6) == 'pictavo: secret: cannot read it: Permission denied; "secret" was not added' ]] ||
    fail "add of six files, one unreadable: $(cat err.6)"
  expect_names user/u6.pst "f1 f2 f3 f4 f5 secret" "the readable five of six, and the old secret"
  [[ $(cat rc.9) -eq 1 ]] && grep -q "tree/t7: cannot read it: Permission denied" err.9 && [[ $(wc -l <err.9) -eq 1 ]] ||
    fail "add of a tree with one unreadable file: exit $(cat rc.9): $(cat err.9)"
  expect_names user/u9.pst "[DIR]tree $(for i in $(seq 20); do [[ $i -ne 7 ]] && printf 'tree/t%s ' "$i"; done)" \
    "the 19 readable files of a tree of 20"
  [[ $(cat rc.old) -eq 1 ]] && grep -q 'the old version of "secret" is kept' err.old ||
    fail "an unreadable file over a stored one: exit $(cat rc.old): $(cat err.old)"
  [[ "$(pv cat user/u6.pst secret 2>&1)" == secret ]] || fail "the old version of secret is not kept"
else
  echo "NOTE [keep going]: no unprivileged user to try unreadable files as (Wine, or no setpriv)"
fi

# --- inputs that vanish or change while they are read ------------------------
# strace stops the tool at the Nth call on one file (an injected SIGSTOP,
# which strace reports in its log once the process is stopped); the file is
# then changed and the tool continued: a race forced to the same point on
# every run. Native only: strace traces Linux programs.
# stop_at CALL PATH WHEN ARGS...: runs the tool in the background; returns
# once it is stopped, with its thread in stopped and strace's pid in tracer.
stop_at() {
  local call="$1" path="$2" when="$3" i
  shift 3
  : >strace.log
  strace -f -qq -P "$path" -e trace="$call" -e signal=SIGSTOP -e inject="$call":signal=SIGSTOP:when="$when" \
    -o strace.log "$bin" "$@" </dev/null >out 2>err.raw &
  tracer=$!
  stopped=""
  for ((i = 0; i < 600; i++)); do
    stopped=$(awk '/--- stopped by SIGSTOP ---/ { print $1; exit }' strace.log)
    [[ -n $stopped ]] && return 0
    kill -0 "$tracer" 2>/dev/null || break
    sleep 0.1
  done
  fail "the tool never reached call $when of $call on $path: $(cat strace.log err.raw)"
  kill "$tracer" 2>/dev/null
  return 1
}
go_on() {
  kill -CONT "$stopped"
  wait "$tracer"
  rc=$?
  settle
}
if [[ -z $runner ]] && command -v strace >/dev/null; then
  # A file removed after the walk, before it is opened: named, the others added.
  mkdir v
  cp f1 f2 f3 f4 f5 v/
  run create v.pst
  if stop_at openat "$work/v/f3" 1 -q add v.pst "$work/v"; then
    rm v/f3
    go_on
    expect_fail 1 "v/f3: cannot read it: No such file or directory" "a file that vanished before it was read"
    expect_names v.pst "[DIR]v v/f1 v/f2 v/f4 v/f5" "the files beside one that vanished"
  fi
  # Larger than one write: read in pieces, and cut short (or grown) between
  # two of them. The old version stays, the next input is added.
  head -c $((70 * 1024 * 1024)) /dev/zero | tr '\0' 'x' >big.bin
  run create c.pst --compression store
  run add c.pst --name big.bin f5
  for change in "truncate -s 1000000 big.bin|cut short" "head -c 4096 f1 >>big.bin|grown"; do
    IFS='|' read -r action what <<<"$change"
    if stop_at read "$work/big.bin" 2 -q add c.pst "$work/big.bin" f1; then
      eval "$action"
      go_on
      expect_fail 1 "big.bin: changed while it was read (73400320 bytes when its add began, [0-9]* bytes now)" \
        "a file $what while it was read"
      grep -q 'the old version of "big.bin" is kept' err || fail "a file $what: the old version is not said kept: $(cat err)"
      [[ "$(pv cat c.pst big.bin)" == five ]] || fail "a file $what while it was read replaced the stored one"
      [[ "$(pv cat c.pst f1)" == one ]] || fail "a file $what while it was read: the next input is not added"
      run rm c.pst f1
    fi
    head -c $((70 * 1024 * 1024)) /dev/zero | tr '\0' 'x' >big.bin
  done
  run check c.pst
  [[ $rc -eq 0 ]] || fail "check after the changed inputs: $(cat out.txt err)"
else
  echo "NOTE [keep going]: races need strace and the native tool"
fi

# --- a folder's contents: DIR/. and . ----------------------------------------
mkdir -p src/sub
printf 'a\n' >src/a.txt
printf 'hidden\n' >src/.hidden
printf 'b\n' >src/sub/b.txt
run create dot.pst
(cd src && pv add ../dot.pst . </dev/null >../out 2>../err.raw)
rc=$?
settle
expect_ok "add of ."
expect_names dot.pst ".hidden a.txt [DIR]sub sub/b.txt" "add of . puts the folder's contents, dotfiles too, in the root"
run add dot.pst src/. --name into/
expect_ok "add of DIR/. into a folder"
expect_names dot.pst ".hidden a.txt [DIR]sub sub/b.txt [DIR]into into/.hidden into/a.txt [DIR]into/sub into/sub/b.txt" \
  "add of DIR/. --name into/ puts the contents in into"

# A name in a tree that no stored name can be (a backslash separates stored
# names; on Windows it separates host names too, so native only).
if [[ -z $runner ]]; then
  mkdir bs
  printf 'x\n' >'bs/a\b'
  printf 'y\n' >bs/c
  run create bs.pst
  run add bs.pst bs
  expect_fail 1 'bs/a\\b: skipped: its name holds a backslash' "a tree with a backslash in a name"
  expect_names bs.pst "[DIR]bs bs/c" "the tree beside a name with a backslash"
  run add bs.pst 'bs/a\b' bs/c
  expect_fail 1 'bs/a\\b: skipped: its name holds a backslash' "an input with a backslash in its name"
  expect_names bs.pst "[DIR]bs bs/c c" "the input beside one with a backslash in its name"
fi

# --- cat of several goes on past a file it cannot read -------------------------
# Three compressed files; the second's block record gets another CRC, its
# page checksum kept right (a byte and the checksum's byte at the same place
# in their words flipped alike), so that only the block's own check finds it.
flip_byte() { # FILE OFFSET
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((old ^ 0x5a)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
for n in one two three; do
  for i in $(seq 200); do printf '%s line %s\n' "$n" "$i"; done >"$n.txt"
done
run create d.pst --compression zlib
run add d.pst one.txt two.txt three.txt
aacs=$(grep -obUa AACS d.pst | sed -n 2p | cut -d: -f1)  # pages are taken in the order of the adds
flip_byte d.pst $((aacs + 128 + 8))
flip_byte d.pst $((aacs - 32 + 4))
run cat d.pst '*.txt'
expect_fail 1 "two.txt: cannot read it: its data in the storage is damaged (pictavo check tells more)$" \
  "cat of three files, one damaged"
# The others in the order the pattern gives them (the directory's).
for f in $(pv list d.pst </dev/null | tr -d '\r'); do [[ $f == two.txt ]] || cat "$f"; done >want.txt
cmp -s out want.txt || fail "cat of three files, one damaged: the others are not written whole"

# --- exit status: 1 for what the storage or the inputs refuse, 2 for usage -----
printf 'secret\n' >pw
printf 'wrong\n' >wrong
printf 'cat\n' >answer
run create p.pst -p pw --question "first pet?" --answer-file answer
run create plain.pst
cp d.pst broken.pst
dirpage=$(pv info broken.pst </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^first directory page  *//p')
flip_byte broken.pst $((280 + dirpage * 4096 + 32 + 230))
statuses=(
  "1|cat plain.pst none.txt|none.txt: no such file in the storage"
  "1|list plain.pst none|none: no such file or folder in the storage"
  "1|rm plain.pst none|none: no such file or folder in the storage"
  "1|list p.pst -p wrong|p.pst: wrong password"
  "1|add plain.pst f1 -p pw|has no password, so --password-file protects nothing"
  "1|list broken.pst|broken.pst: damaged: a page of its directory or free-space bookkeeping cannot be read"
  "1|list nothere.pst|nothere.pst: No such file or directory"
  "2|frob plain.pst|unknown command 'frob'"
  "2|add plain.pst|FILE is required"
  "2|create q.pst --compression 11|unknown compression type"
  "2|create q.pst -p pw --question q?|--question needs --answer-file"
  "2|create q.pst --part-size 379|is too small: a part file holds at least 380 bytes"
)
for entry in "${statuses[@]}"; do
  IFS='|' read -r status args pattern <<<"$entry"
  # shellcheck disable=SC2086
  run $args
  expect_fail "$status" "$pattern" "$args"
done
[[ ! -e q.pst ]] || fail "a refused create left q.pst"

# --- the password question, the wrong password, the code page's names --------
run info p.pst -p pw
expect_ok "info of a storage with a question"
grep -q "^password question  *first pet?$" out.txt || fail "info does not show the question: $(head -12 out.txt)"
run info plain.pst
grep -q "password question" out.txt && fail "info shows a question for a storage without a password"
run --help
tr '\n' ' ' <out.txt | tr -s ' ' | grep -q "default: 1252 on Linux, the system's ANSI code page on Windows" ||
  fail "--code-page help: $(grep -A2 code-page out.txt)"
# The question is kept in the stored names' code page (the Windows tool takes
# its arguments in the ANSI code page, so native only).
if [[ -z $runner ]]; then
  run create cp.pst -p pw --question "Farbe, grün?" --answer-file answer
  run info cp.pst -p pw
  grep -q "^password question  *Farbe, grün?$" out.txt || fail "info of a question in 1252: $(head -12 out.txt)"
  run create cq.pst -p pw --question "Цвет?" --answer-file answer
  expect_fail 2 "the question \"Цвет?\" cannot be stored in code page 1252" "a question 1252 cannot hold"
fi
# On a terminal (native: script gives a pty), each line typed only once the
# Nth prompt stands in tty.out, as a person would type it.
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
if [[ -z $runner ]] && command -v script >/dev/null; then
  : >tty.out
  type_at_prompts "Password for storage" "secret" | script -qec "$bin list p.pst" /dev/null >tty.out 2>&1
  grep -q 'Password for storage "p.pst" (reminder: first pet?): ' tty.out ||
    fail "the storage's prompt does not show its question: $(head -c 400 tty.out)"
  printf 'file key\n' >file.pw
  cp one.txt café.txt
  run create own.pst
  run add own.pst café.txt --file-password-file file.pw
  : >tty.out
  type_at_prompts "Password for stored file" "bad" "file key" | script -qec "$bin cat own.pst café.txt" /dev/null >tty.out 2>&1
  tr -d '\r' <tty.out >tty.txt
  grep -q 'Password for stored file "café.txt": ' tty.txt || fail "the file's prompt does not show its name: $(head -c 400 tty.txt)"
  [[ $(grep -c "Password for stored file" tty.txt) -eq 2 ]] || fail "not asked twice: $(head -c 400 tty.txt)"
  awk '/Password for stored file/ { n++ } n == 1 && /pictavo: wrong password for café.txt/ { w = 1 } END { exit !w }' \
    tty.txt || fail "a wrong file password is not said wrong before it is asked again: $(head -c 400 tty.txt)"
  grep -q "one line 200" tty.txt || fail "the right password typed after a wrong one: $(head -c 400 tty.txt)"
else
  echo "NOTE [keep going]: prompts need script and the native tool"
fi

finish
