#!/usr/bin/env bash
# `pictavo cat` of a large stored (type 0) file against `cat` of the same
# bytes, both from the page cache: into /dev/null and through a pipe
# (`| cat > /dev/null`), in a storage without and with a password. The runs
# take turns (cat, pictavo, cat, pictavo, ...) so that both see the same load;
# the script prints the median wall time of each and the ratio pictavo / cat,
# and the same for CPU time (user + system), which the machine's load sways
# less.
# Goal: a ratio of at most 1.2 in every row. Needs perf (Debian's linux-perf)
# for the CPU times.
#
# Usage: bench/filesystem/cat_stored.sh [native build folder]
# PICTAVO names another pictavo program to time (an older build, say).
# BENCH_MB sets the file's size (default 400), BENCH_RUNS the runs per row
# (default 7). The files go to build/bench-cat/ and stay there for the next
# run (delete the folder to make them again).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/native}"
TOOL="${PICTAVO:-$BUILD/tools/pictavo/pictavo}"
MB="${BENCH_MB:-400}"
RUNS="${BENCH_RUNS:-7}"
OUT="$ROOT/build/bench-cat"
[[ -x "$TOOL" ]] || { echo "no pictavo at $TOOL; build it first" >&2; exit 2; }
mkdir -p "$OUT"
cd "$OUT"

big="big-$MB.bin"
if [[ ! -f "$big" ]]; then
  head -c "$((MB * 1024 * 1024))" /dev/urandom > "$big.tmp"
  mv "$big.tmp" "$big"
fi
echo "benchmark password" > pw.txt
for kind in plain password; do
  store="s-$MB-$kind.pst"
  [[ -f "$store" && "$store" -nt "$big" ]] && continue
  rm -f "$store"
  if [[ $kind == plain ]]; then
    "$TOOL" -q create "$store"
    "$TOOL" -q add "$store" "$big" --name big --compression store
  else
    "$TOOL" -q create -p pw.txt "$store"
    "$TOOL" -q add -p pw.txt "$store" "$big" --name big --compression store
  fi
done
# Both outputs must be the very bytes of the file.
for kind in plain password; do
  args=()
  [[ $kind == password ]] && args=(-p pw.txt)
  cmp <("$TOOL" cat "${args[@]}" "s-$MB-$kind.pst" big) "$big" || { echo "cat of $kind differs" >&2; exit 1; }
done
# Warm the page cache with every file read once more.
cat "$big" "s-$MB-plain.pst" "s-$MB-password.pst" > /dev/null

# Runs a shell command text; prints its wall seconds and its CPU seconds
# (task clock of the shell and everything it ran, the pipe's reader too),
# both as perf stat counts them.
seconds() {
  perf stat -e task-clock -o time.out bash -c "$1"
  awk '/task-clock/ { cpu = $1 / 1000 } /seconds time elapsed/ { wall = $1 }
       END { printf "%.4f %.4f\n", wall, cpu }' time.out
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "pictavo cat of a $MB MB stored file against cat; $RUNS runs each, medians of wall and CPU seconds"
echo "load before: $(uptime | sed 's/.*load average: //')"
printf '%-9s %-8s %8s %8s %6s   %8s %8s %6s\n' storage output "cat" pictavo ratio "cat cpu" "pv cpu" ratio
for kind in plain password; do
  args=""
  [[ $kind == password ]] && args="-p pw.txt"
  for sink in devnull pipe; do
    tail=">/dev/null"
    [[ $sink == pipe ]] && tail="| cat >/dev/null"
    : > cat.times
    : > tool.times
    for ((r = 0; r < RUNS; ++r)); do
      seconds "cat '$big' $tail" >> cat.times
      seconds "'$TOOL' cat $args 's-$MB-$kind.pst' big $tail" >> tool.times
    done
    cw=$(cut -d' ' -f1 cat.times | median); cc=$(cut -d' ' -f2 cat.times | median)
    tw=$(cut -d' ' -f1 tool.times | median); tc=$(cut -d' ' -f2 tool.times | median)
    printf '%-9s %-8s %8.3f %8.3f %6.2f   %8.3f %8.3f %6.2f\n' "$kind" "$sink" "$cw" "$tw" \
      "$(echo "$tw $cw" | awk '{ print $1 / $2 }')" "$cc" "$tc" "$(echo "$tc $cc" | awk '{ print $1 / $2 }')"
  done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
