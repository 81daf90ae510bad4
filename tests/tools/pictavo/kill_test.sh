#!/usr/bin/env bash
# The real pictavo binary stopped at every write of its writing commands:
# strace makes the K-th pwrite64 of the run kill the process (SIGKILL, as a
# crash or a power cut that the kernel's page cache survives) or fail with
# EIO, for K from 1 to the command's number of writes. After each: every file
# added before reads back byte for byte, the name the command touched holds
# its old or its new version (a replacement never loses it), check --repair
# ends with a storage the check finds sound, and list gives the order it gave
# before (the touched name, when added, aside).
#
# usage: kill_test.sh BINARY
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" kills "$1"
kills=0
errors=0

pv() { "$bin" -q "$@" </dev/null; }

# Bytes that neither compress away nor repeat: a file of N KiB from a seed.
noise() { head -c $(($1 * 1024)) /dev/urandom; }

noise 40 1 >a.jpg
noise 12 2 >b.jpg
noise 20 3 >c.jpg
noise 60 4 >new.jpg
noise 950 5 >filler.jpg
for i in 0 1 2 3 4 5 6 7; do noise 6 $((10 + i)) >f$i.png; done

# The writes a command makes, counted by strace.
writes() { # ARGS...
  strace -f -qq -o writes.log -e trace=pwrite64 "$bin" -q "$@" </dev/null >/dev/null 2>&1
  grep -c 'pwrite64(' writes.log
}

# s.pst as start.pst is, with every part of it (a split storage's later
# parts are s.pst1, s.pst2, ...).
copy_start() {
  rm -f s.pst s.pst[0-9]*
  local part
  for part in start.pst start.pst[0-9]*; do
    [[ -e $part ]] && cp "$part" "s.pst${part#start.pst}"
  done
}

# One command, stopped at every write in each of the two ways.
# usage: stop_every_write NAME SETUP TOUCHED OLD NEW ORDERED CMD...
#   SETUP    function that makes start.pst
#   TOUCHED  stored name the command changes; OLD / NEW its host file before
#            and after ("-" for absent)
#   ORDERED  1 when the other entries must keep their order
stop_every_write() {
  local name="$1" setup="$2" touched="$3" old="$4" new="$5" ordered="$6"
  shift 6
  "$setup"
  local before
  before=$(pv list start.pst | grep -v '^~pictavo-new-')
  copy_start
  local n
  n=$(writes "$@")
  [[ $n -gt 0 ]] || { fail "$name: no writes counted"; return; }
  local how k
  for how in signal=KILL error=EIO; do
    for ((k = 1; k <= n; k++)); do
      copy_start
      # (The subshell reports the kill to /dev/null, not to the test's output.)
      (strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:$how:when=$k "$bin" -q "$@" \
        </dev/null >/dev/null 2>stop.err; exit $?) 2>/dev/null
      local rc=$? at="$name, $how at write $k of $n"
      [[ $how == signal=KILL ]] && kills=$((kills + 1)) || errors=$((errors + 1))
      rm -rf x && mkdir x
      pv extract s.pst -C x >/dev/null 2>extract.err || fail "$at: extract: $(head -c 300 extract.err)"
      ls x | grep -q '^~pictavo-new-' && fail "$at: extract wrote a temporary entry out"
      local f
      for f in $before; do
        [[ $f == "$touched" || $f == album ]] && continue
        cmp -s "x/$f" "$f" || fail "$at: $f does not read back"
      done
      if [[ -e x/$touched ]]; then
        if [[ $old != - || $new != - ]]; then
          local got=no
          [[ $old != - ]] && cmp -s "x/$touched" "$old" && got=old
          [[ $new != - ]] && cmp -s "x/$touched" "$new" && got=new
          [[ $got != no ]] || fail "$at: $touched is neither its old nor its new version"
          [[ $rc -eq 0 && $new != - && $got != new ]] && fail "$at: exit 0, but $touched is not the new version"
        fi
      else
        [[ $old != - && $new != - ]] && fail "$at: $touched lost its name (exit $rc: $(head -c 300 stop.err))"
        [[ $rc -eq 0 && $new != - ]] && fail "$at: exit 0, but $touched is missing"
      fi
      # check --repair checks again after repairing and fails when anything is left.
      pv check s.pst --repair >repair.out 2>repair.err ||
        fail "$at: check --repair: $(head -c 400 repair.err) $(head -c 400 repair.out)"
      if ((ordered)); then
        local listed
        listed=$(pv list s.pst)
        [[ $(grep -vx -- "$touched" <<<"$listed") == "$(grep -vx -- "$touched" <<<"$before")" ]] ||
          fail "$at: the order changed: $(echo $listed)"
        if grep -qx -- "$touched" <<<"$before" && grep -qx -- "$touched" <<<"$listed"; then
          [[ $listed == "$before" ]] || fail "$at: $touched moved: $(echo $listed)"
        fi
      fi
    done
  done
  echo "$name: $n writes"
}

three() { rm -f start.pst; pv create start.pst && pv add start.pst a.jpg b.jpg c.jpg; }
eight() { rm -f start.pst; pv create start.pst && pv add start.pst f0.png f1.png f2.png f3.png f4.png f5.png f6.png f7.png; }
# Parts of 1 MiB, the first nearly full: the add runs into the second part.
split() { rm -f start.pst*; pv create start.pst --part-size 1M && pv add start.pst a.jpg b.jpg filler.jpg; }
leftover() { # a replacement killed half-way: its temporary entry and pages left
  three
  (strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=8 "$bin" -q add start.pst \
    new.jpg </dev/null >/dev/null 2>&1; exit $?) 2>/dev/null
  pv list start.pst | grep -q '^~pictavo-new-' || fail "the killed add left no temporary entry"
  # The next writing run removes it and says so.
  cp start.pst next.pst
  pv mkdir next.pst later 2>next.err
  grep -q 'removed "~pictavo-new-1.tmp", a temporary entry that an interrupted add left$' next.err ||
    fail "the next run did not remove the temporary entry: $(cat next.err)"
  pv list next.pst | grep -q '^~pictavo-new-' && fail "the next run left the temporary entry"
}

stop_every_write "add a new file" three new.jpg - new.jpg 1 add s.pst new.jpg
cp a.jpg a.old
cp new.jpg a.jpg
stop_every_write "add over a file (one directory page)" three a.jpg a.old a.jpg 1 add s.pst a.jpg
cp a.old a.jpg
cp f1.png f1.old
cp new.jpg f1.png
stop_every_write "add over a file (two directory pages)" eight f1.png f1.old f1.png 1 add s.pst f1.png
cp f1.old f1.png
# a.jpg takes more than an extent: freeing it writes the extent bitmaps, then the page bitmap.
stop_every_write "rm" three a.jpg a.jpg - 0 rm s.pst a.jpg
stop_every_write "mkdir" three album - - 1 mkdir s.pst album
stop_every_write "add into a split storage" split new.jpg - new.jpg 1 add s.pst new.jpg
stop_every_write "check --repair" leftover '~pictavo-new-1.tmp' - - 1 check s.pst --repair

echo "kill points: $kills, failed-write points: $errors"
finish
