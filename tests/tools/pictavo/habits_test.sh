#!/usr/bin/env bash
# What the tool does on a terminal and with folders, driven on the real
# binary: the progress line wiped before a question, a password prompt or
# the interrupt message; extract's overwrite question with both files' sizes
# and times and its "skip all"; folder times kept on add and given back on
# extract.
#
# usage: habits_test.sh GROUP BINARY
#   terminal: needs script(1) for a pseudo-terminal; native only
#   times:    folder times
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1" "$2"
group="$1"

pv() { "$bin" -q "$@" </dev/null; }

# Whether every occurrence of TEXT in the terminal output starts where a
# line starts as the terminal shows it: right after a line break or after a
# carriage return that follows a wipe (spaces), never behind other text.
starts_a_line() { # TEXT FILE
  awk -v text="$1" '
    { n = split($0, seg, "\r")
      for (i = 1; i <= n; i++) {
        at = index(seg[i], text)
        if (at == 0) continue
        if (at > 1) bad = 1                                   # glued behind text
        if (i > 1 && seg[i - 1] !~ /^ *$/ && seg[i - 1] != "") bad = 1  # a line left standing
      } }
    END { exit bad }' "$2"
}

# Types LINE... into the terminal, each once the Nth PATTERN stands in FILE.
type_at() { # FILE PATTERN LINE...
  local file="$1" pattern="$2" n=0 waited
  shift 2
  for line in "$@"; do
    n=$((n + 1))
    for ((waited = 0; waited < 300; waited++)); do
      [[ $(grep -c -- "$pattern" "$file" 2>/dev/null) -ge $n ]] && break
      sleep 0.1
    done
    printf '%s\n' "$line"
  done
  sleep 1
}

group_terminal() {
  if ! command -v script >/dev/null; then
    echo "SKIP: no script(1) for a terminal"
    exit 77
  fi
  # Named entries go out in the order given: the large one first, so that
  # its progress line stands on the terminal when the question comes.
  head -c 30000000 /dev/urandom >am.bin
  head -c 5000 /dev/urandom >m.bin
  head -c 7000 /dev/urandom >n.bin
  touch -d '2010-01-02 03:04:05' n.bin
  pv create s.pvs --compression zlib-fast
  pv add s.pvs am.bin m.bin n.bin

  # Two files already there: the question shows both sides, starts a line
  # of its own, and "s" keeps them both without a second question.
  mkdir -p x
  head -c 11 /dev/urandom >x/m.bin
  head -c 12 /dev/urandom >x/n.bin
  touch -d '2020-05-06 07:08:09' x/m.bin
  cp x/m.bin m.kept
  cp x/n.bin n.kept
  rm -f tty.out
  type_at tty.out '\[y/N/a(ll)/s(kip all)/q(uit)\]' s | script -qec "$bin extract s.pvs am.bin m.bin n.bin -C x" /dev/null >tty.out 2>&1
  [[ $(grep -c 'replace "' tty.out) -eq 1 ]] || fail "skip all: asked $(grep -c 'replace "' tty.out) times: $(cat -A tty.out | head -20)"
  grep -q '^  existing: 11 bytes, 2020-05-06 07:08:09' tty.out || fail "the question lacks the existing file's size and time: $(cat -A tty.out | head -20)"
  grep -q '^  stored:   5000 bytes, ' tty.out || fail "the question lacks the stored file's size: $(cat -A tty.out | head -20)"
  starts_a_line 'replace "' tty.out || fail "the question is glued to the progress line: $(cat -A tty.out | head -20)"
  cmp -s x/m.bin m.kept && cmp -s x/n.bin n.kept || fail "skip all replaced a file"
  cmp -s x/am.bin am.bin || fail "skip all: the new file was not extracted"

  # A stored file with its own password: the prompt starts a line too.
  printf 'secret\n' >pw
  pv create p.pvs --compression zlib-fast
  pv add p.pvs am.bin
  pv add p.pvs m.bin --file-password-file pw
  rm -rf y
  rm -f tty.out
  type_at tty.out 'Password for stored file' secret | script -qec "$bin extract p.pvs am.bin m.bin -C y" /dev/null >tty.out 2>&1
  grep -q 'Password for stored file' tty.out || fail "no prompt: $(cat -A tty.out | head -20)"
  starts_a_line 'Password for stored file' tty.out || fail "the prompt is glued to the progress line: $(cat -A tty.out | head -20)"
  cmp -s y/m.bin m.bin || fail "the protected file after the prompt"

  # The interrupt message replaces the progress line.
  head -c 150000000 /dev/urandom >huge.bin
  pv create i.pvs --compression bzip2-max
  script -qec "exec $bin add i.pvs huge.bin" /dev/null >tty.out 2>&1 &
  local shell=$! pid="" waited
  for ((waited = 0; waited < 200; waited++)); do
    pid=$(pgrep -P "$shell" | head -1)
    [[ -n $pid ]] && grep -q "adding 1 of 1 file" tty.out && break
    sleep 0.05
  done
  sleep 0.5
  [[ -n $pid ]] && kill -s TERM "$pid"
  wait "$shell"
  grep -q 'pictavo: interrupted (signal 15)' tty.out || fail "no interrupt message: $(cat -A tty.out | head -5)"
  starts_a_line 'pictavo: interrupted' tty.out || fail "the interrupt message is glued to the progress line: $(cat -A tty.out | head -5)"
}

group_times() {
  mkdir -p tree/sub/deeper tree/empty
  echo one >tree/one.txt
  echo two >tree/sub/two.txt
  echo three >tree/sub/deeper/three.txt
  touch -d '2001-02-03 04:05:06' tree/sub/deeper
  touch -d '2002-03-04 05:06:07' tree/sub
  touch -d '2003-04-05 06:07:08' tree/empty
  touch -d '2004-05-06 07:08:09' tree
  pv create t.pvs --compression zlib
  pv add t.pvs tree || fail "add of a tree"
  pv list t.pvs -r --long >list.out
  local folder time
  while read -r folder time; do
    grep -q " $time \[DIR\]$folder\$" list.out || fail "the stored time of $folder: $(cat list.out)"
  done <<'CASES'
tree 2004-05-06 07:08:09
tree/sub 2002-03-04 05:06:07
tree/sub/deeper 2001-02-03 04:05:06
tree/empty 2003-04-05 06:07:08
CASES
  # Given back once the files in them are written, deepest first.
  pv extract t.pvs -C out || fail "extract of a tree"
  for folder in tree tree/sub tree/sub/deeper tree/empty; do
    [[ $(stat -c %Y "out/$folder") -eq $(stat -c %Y "$folder") ]] ||
      fail "the extracted time of $folder: $(stat -c %y "out/$folder") instead of $(stat -c %y "$folder")"
  done
  # Extracted again over itself, the files replaced: the times still hold.
  pv extract t.pvs -C out -y || fail "extract over itself"
  [[ $(stat -c %Y out/tree/sub) -eq $(stat -c %Y tree/sub) ]] || fail "the time of tree/sub after a second extract"
}

case "$group" in
  terminal) group_terminal ;;
  times) group_times ;;
  *) echo "unknown group $group" >&2; exit 2 ;;
esac
finish
