#!/usr/bin/env bash
# The per-file costs of the tool against 7-Zip on many small files, each pair
# of commands run in turn (tool, 7-Zip, tool, ...) and reported as medians:
#
#   list     `pictavo list` of a storage of one file against `7zz l` of an
#            archive of that file (wall time of LIST_LOOP runs in a row);
#   ppmd     PPMd orders 3, 5 and 13 (types 6, 3, 4), each file coded by
#            itself, on text and on photographs: CPU (user + system) to pack
#            and to extract on one processor (both pinned with taskset to
#            PIN) against `7zz -mmt1 -ms=off -m0=PPMd:o=N:mem=M`;
#   extract  extraction with default threads into an empty folder and over
#            the files of an earlier extraction, for every type in TYPES,
#            against `7zz x` of a non-solid archive of the same method (wall).
#
# The corpus (not committed, made on demand in WORK): FILES plain text files
# of 3 KB to 100 KB from /usr/share/doc, /usr/include and /usr/share/perl in
# sorted order, and up to PHOTOS JPEG photographs under 3 MB from
# /usr/share/wallpapers.
#
# Usage: bench/archivers/small_files.sh [list|ppmd|extract ...]   (default: all three)
# Environment:
#   PICTAVO  the tool (default build/native/tools/pictavo/pictavo)
#   RUNS     pairs of runs (default 11); LIST_LOOP (default 20)
#   TYPES    types for extract (default "0 1 2 5 6 3 4 7 8 9")
#   PIN      processor for the ppmd rows (default 3)
#   WORK     scratch folder (default build/bench-small)
# The machine's load is printed first: CPU ratios hold on a busy machine,
# wall-time ratios want a quiet one.
set -euo pipefail
export LC_ALL=C
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PICTAVO="$(realpath "${PICTAVO:-$ROOT/build/native/tools/pictavo/pictavo}")"
RUNS="${RUNS:-11}"
LIST_LOOP="${LIST_LOOP:-20}"
TYPES="${TYPES:-0 1 2 5 6 3 4 7 8 9}"
PIN="${PIN:-3}"
FILES="${FILES:-1500}"
PHOTOS="${PHOTOS:-40}"
WORK="${WORK:-$ROOT/build/bench-small}"
PARTS=("$@")
[[ ${#PARTS[@]} -gt 0 ]] || PARTS=(list ppmd extract)
[[ -x "$PICTAVO" ]] || { echo "small_files: no tool at $PICTAVO (build target pictavo)" >&2; exit 1; }
for t in 7zz taskset python3; do command -v "$t" >/dev/null || { echo "small_files: missing $t" >&2; exit 1; }; done
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

corpus="$WORK/corpus"
if [[ ! -f "$corpus/.complete" ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/text" "$corpus/photo"
  i=0
  while IFS= read -r f; do
    grep -Iq . "$f" || continue
    i=$((i + 1))
    cp "$f" "$corpus/text/t$i.txt"
    [[ $i -lt $FILES ]] || break
  done < <(find /usr/share/doc /usr/include /usr/share/perl -type f -size +3k -size -100k 2>/dev/null | sort)
  i=0
  while IFS= read -r f; do
    i=$((i + 1))
    cp "$f" "$corpus/photo/p$i.jpg"
  done < <(find /usr/share/wallpapers -type f -iname '*.jpg' -size -3M 2>/dev/null | sort | head -n "$PHOTOS")
  touch "$corpus/.complete"
fi
echo "corpus: text $(find "$corpus/text" -type f | wc -l) files $(du -sh "$corpus/text" | cut -f1)," \
     "photo $(find "$corpus/photo" -type f | wc -l) files $(du -sh "$corpus/photo" | cut -f1)"
echo "tool: $PICTAVO; $(7zz | sed -n 2p | sed 's/ *:.*//;s/^ *//'); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# pair.py LABEL-A LABEL-B RUNS PREP-A PREP-B -- A -- B: runs PREP-A (a
# shell command, may be empty), A, PREP-B, B, RUNS times, and prints the
# median wall and CPU (user + system of the child) of each and A/B.
PAIR="$WORK/pair.py"
cat >"$PAIR" <<'EOF'
import resource, statistics, subprocess, sys, time
a_label, b_label, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
preps = sys.argv[4:6]
rest = sys.argv[6:]
cut = rest.index("--", 1)
cmds = [rest[1:cut], rest[cut + 1:]]
def run(cmd, prep):
    if prep:
        subprocess.run(prep, shell=True, check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["sh", "-c", cmd[0]] if len(cmd) == 1 else cmd, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
got = [[], []]
for _ in range(runs):
    for k in (0, 1):
        got[k].append(run(cmds[k], preps[k]))
med = [(statistics.median(w for w, _ in g), statistics.median(c for _, c in g)) for g in got]
print("| %s | %.4f | %.4f | %s | %.4f | %.4f | %.2f | %.2f |" % (
    a_label, med[0][0], med[0][1], b_label, med[1][0], med[1][1],
    med[0][0] / med[1][0], med[0][1] / med[1][1]))
EOF
header() {
  echo
  echo "| Pictavo | wall s | CPU s | 7-Zip | wall s | CPU s | wall Pictavo / 7-Zip | CPU Pictavo / 7-Zip |"
  echo "|---|---:|---:|---|---:|---:|---:|---:|"
}

declare -A SEVENZ=([1]="-m0=Deflate -mx1" [2]="-m0=Deflate -mx5" [5]="-m0=Deflate -mx9"
  [7]="-m0=BZip2:d=200k" [8]="-m0=BZip2:d=600k" [9]="-m0=BZip2:d=900k"
  [6]="-m0=PPMd:o=3:mem=10m" [3]="-m0=PPMd:o=5:mem=25m" [4]="-m0=PPMd:o=13:mem=50m" [0]="-m0=Copy")

# A storage of type $1 and a non-solid 7-Zip archive of the same method,
# from folder $2, named $3 (.pvs and .7z), made once.
make_pair() {
  local type=$1 from=$2 name=$3
  [[ -f "$WORK/$name.pvs" && -f "$WORK/$name.7z" ]] && return 0
  rm -f "$WORK/$name.pvs" "$WORK/$name.7z"
  "$PICTAVO" --quiet create "$WORK/$name.pvs" --compression "$type"
  (cd "$from" && "$PICTAVO" --quiet add "$WORK/$name.pvs" .)
  # shellcheck disable=SC2086
  (cd "$from" && 7zz a -bd -bso0 -ms=off ${SEVENZ[$type]} "$WORK/$name.7z" . >/dev/null)
}

for part in "${PARTS[@]}"; do
  case $part in
    list)
      one="$WORK/one"
      rm -rf "$one" && mkdir -p "$one/in"
      cp "$corpus/text/t1.txt" "$one/in/"
      "$PICTAVO" --quiet create "$one/one.pvs"
      "$PICTAVO" --quiet add "$one/one.pvs" "$one/in/t1.txt"
      (cd "$one/in" && 7zz a -bd -bso0 "$one/one.7z" t1.txt >/dev/null)
      echo; echo "list of a one-file storage, $LIST_LOOP runs in a row, medians of $RUNS pairs"
      header
      python3 "$PAIR" "list x$LIST_LOOP" "7zz l x$LIST_LOOP" "$RUNS" "" "" \
        -- "for i in \$(seq $LIST_LOOP); do '$PICTAVO' list '$one/one.pvs'; done" \
        -- "for i in \$(seq $LIST_LOOP); do 7zz l '$one/one.7z'; done"
      ;;
    ppmd)
      echo; echo "PPMd, one processor (taskset -c $PIN), each file coded by itself, medians of $RUNS pairs"
      header
      for type in 6 3 4; do
        for kind in text photo; do
          src="$corpus/$kind"
          pack="$WORK/ppmd-$type-$kind"
          mkdir -p "$pack"
          python3 "$PAIR" "type $type $kind pack" "7zz a ${SEVENZ[$type]#-m0=}" "$RUNS" \
            "rm -f '$pack/p.pvs'; '$PICTAVO' --quiet create '$pack/p.pvs' --compression $type" "rm -f '$pack/p.7z'" \
            -- "cd '$src' && taskset -c $PIN '$PICTAVO' --quiet add '$pack/p.pvs' ." \
            -- "cd '$src' && taskset -c $PIN 7zz a -bd -bso0 -mmt1 -ms=off ${SEVENZ[$type]} '$pack/p.7z' ."
          python3 "$PAIR" "type $type $kind extract" "7zz x ${SEVENZ[$type]#-m0=}" "$RUNS" \
            "rm -rf '$pack/x'" "rm -rf '$pack/x'" \
            -- "taskset -c $PIN '$PICTAVO' --quiet extract '$pack/p.pvs' -C '$pack/x'" \
            -- "taskset -c $PIN 7zz x -bd -bso0 -mmt1 -o'$pack/x' '$pack/p.7z'"
        done
      done
      ;;
    extract)
      echo; echo "extraction with default threads ($(nproc) processors), medians of $RUNS pairs"
      header
      for type in $TYPES; do
        for kind in text photo; do
          make_pair "$type" "$corpus/$kind" "x$type-$kind"
          out="$WORK/xout-$type-$kind"
          python3 "$PAIR" "type $type $kind, empty folder" "7zz x" "$RUNS" "rm -rf '$out'" "rm -rf '$out'" \
            -- "'$PICTAVO' --quiet extract '$WORK/x$type-$kind.pvs' -C '$out'" \
            -- "7zz x -bd -bso0 -o'$out' '$WORK/x$type-$kind.7z'"
          rm -rf "$out"
          "$PICTAVO" --quiet extract "$WORK/x$type-$kind.pvs" -C "$out"
          python3 "$PAIR" "type $type $kind, over existing" "7zz x -y" "$RUNS" "" "" \
            -- "'$PICTAVO' --quiet extract '$WORK/x$type-$kind.pvs' -C '$out' -y" \
            -- "7zz x -bd -bso0 -y -o'$out' '$WORK/x$type-$kind.7z'"
        done
      done
      ;;
    *) echo "small_files: unknown part $part (list, ppmd, extract)" >&2; exit 2 ;;
  esac
done
