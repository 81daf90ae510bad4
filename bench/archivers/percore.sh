#!/usr/bin/env bash
# Per-core cost against 7-Zip: CPU seconds (user + system) per MB of the
# uncompressed corpus, one processor, on the photographs and on the text of
# the corpus separately. Pictavo is pinned to processor PIN with taskset (its
# helper threads then share that one processor); 7-Zip runs as `7zz -mmt1`,
# pinned the same way. Each part is packed once per tool (the pack's CPU is
# reported from that one run); the extractions take turns RUNS times and the
# median is reported. Every extraction of the first run is compared with the
# corpus.
#
#   type  Pictavo            7-Zip
#   1 2 5 zlib level 1 5 9   -m0=Deflate -mx1/-mx5/-mx9
#   7 8 9 bzip2 digit 2 6 9  -m0=BZip2:d=200k/600k/900k
#   6 3 4 PPMd order 3 5 13  -m0=PPMd:o=3/5/13:mem=10m/25m/50m
#
# Usage: bench/archivers/percore.sh [OUT.md]     (default: print only)
# Environment:
#   PICTAVO        the tool (default build/bench-native/tools/pictavo/pictavo)
#   PICTAVO_BEFORE an earlier build of the tool, measured beside it (optional)
#   RUNS           extractions per tool (default 5)
#   TYPES          Pictavo types (default "1 2 5")
#   PARTS          corpus parts (default "photo text")
#   CORPUS         corpus folder (default: made by make_corpus.sh)
#   WORK           scratch folder (default build/bench-native/percore-work)
#   PIN            the processor every command is pinned to (default 0). On a
#                  virtual machine one processor may run slower than another
#                  for a while (a busy neighbour on the host): both tools feel
#                  it, but not alike, so measure on a processor that is not.
set -euo pipefail
export LC_NUMERIC=C
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="${1:-}"
PICTAVO="${PICTAVO:-$ROOT/build/bench-native/tools/pictavo/pictavo}"
PICTAVO_BEFORE="${PICTAVO_BEFORE:-}"
RUNS="${RUNS:-5}"
TYPES="${TYPES:-1 2 5}"
PARTS="${PARTS:-photo text}"
CORPUS="${CORPUS:-$(bash "$ROOT/bench/archivers/make_corpus.sh")}"
WORK="${WORK:-$ROOT/build/bench-native/percore-work}"
PIN="${PIN:-0}"

PICTAVO=$(realpath "$PICTAVO")
[[ -z "$PICTAVO_BEFORE" ]] || PICTAVO_BEFORE=$(realpath "$PICTAVO_BEFORE")
[[ -x "$PICTAVO" ]] || { echo "no pictavo tool at $PICTAVO (build target pictavo)" >&2; exit 1; }
for t in 7zz taskset python3; do command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 1; }; done
SEVENZIP_VERSION=$(7zz | sed -n 2p | sed 's/ *:.*//;s/^ *//')
echo "percore: $SEVENZIP_VERSION" >&2

declare -A SEVENZ=([1]="-m0=Deflate -mx1" [2]="-m0=Deflate -mx5" [5]="-m0=Deflate -mx9"
  [7]="-m0=BZip2:d=200k" [8]="-m0=BZip2:d=600k" [9]="-m0=BZip2:d=900k"
  [6]="-m0=PPMd:o=3:mem=10m" [3]="-m0=PPMd:o=5:mem=25m" [4]="-m0=PPMd:o=13:mem=50m")
declare -A SETTING=([1]="Deflate level 1" [2]="Deflate level 5" [5]="Deflate level 9" [7]="BZip2 200k"
  [8]="BZip2 600k" [9]="BZip2 900k" [6]="PPMd o3 10M" [3]="PPMd o5 25M" [4]="PPMd o13 50M")

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")

# One folder per part, of links to the corpus's files.
declare -A PART_MB
for part in $PARTS; do
  mkdir -p "$WORK/corpus-$part"
  find "$CORPUS" -maxdepth 1 -type f -name "${part}_*" -exec ln {} "$WORK/corpus-$part/" \;
  bytes=$(find "$WORK/corpus-$part" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  [[ $bytes -gt 0 ]] || { echo "no ${part}_ files in $CORPUS" >&2; exit 1; }
  PART_MB[$part]=$(awk -v b="$bytes" 'BEGIN { printf "%.3f", b / 1e6 }')
done

# The child's user + system time from getrusage, to the microsecond: time(1)
# rounds to hundredths, a tick of 0.0004 s/MB on 25 MB, as large as the
# differences that matter for Deflate extraction. The usage before the run is
# taken off: the interpreter's start-up may already have waited for children.
CHILD_CPU='import resource, subprocess, sys
before = resource.getrusage(resource.RUSAGE_CHILDREN)
code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL).returncode
after = resource.getrusage(resource.RUSAGE_CHILDREN)
used = after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime
open(sys.argv[1], "w").write("%.6f %.6f\n" % used)
sys.exit(code)'

cpu() {  # file command...: runs the command on processor PIN, appends user + system seconds
  local t="$WORK/time"
  taskset -c "$PIN" python3 -c "$CHILD_CPU" "$t" "${@:2}" 2>"$WORK/stderr" || {
    echo "failed: ${*:2}" >&2; cat "$WORK/stderr" >&2; exit 1; }
  awk '{ printf "%.6f\n", $1 + $2 }' "$t" >>"$1"
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
perMB() { awk -v s="$1" -v mb="$2" 'BEGIN { printf "%.5f", s / mb }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

pack() {  # tool type part
  local tool=$1 type=$2 part=$3 bin=$PICTAVO sz7
  rm -f "$WORK/$tool.arc"
  pushd "$WORK/corpus-$part" >/dev/null
  case $tool in
    7zz) read -r -a sz7 <<<"${SEVENZ[$type]}"
         cpu "$WORK/r.$tool.add" 7zz a -t7z -bd -y -mmt1 "${sz7[@]}" "$WORK/$tool.arc" -- * ;;
    *) [[ $tool == before ]] && bin=$PICTAVO_BEFORE
       cpu "$WORK/r.$tool.add" bash -c \
         'b=$1 a=$2 t=$3; shift 3; "$b" --quiet create "$a" --compression "$t" && "$b" --quiet add "$a" "$@" --compression "$t"' \
         _ "$bin" "$WORK/$tool.arc" "$type" * ;;
  esac
  popd >/dev/null
}

extract() {  # tool part run
  local tool=$1 part=$2 run=$3 bin=$PICTAVO out="$WORK/out"
  rm -rf "$out" && mkdir -p "$out"
  case $tool in
    7zz) cpu "$WORK/r.$tool.extract" 7zz x -bd -y -mmt1 "-o$out" "$WORK/$tool.arc" ;;
    *) [[ $tool == before ]] && bin=$PICTAVO_BEFORE
       cpu "$WORK/r.$tool.extract" "$bin" --quiet extract "$WORK/$tool.arc" -C "$out" ;;
  esac
  if ((run == 1)); then
    diff -rq "$WORK/corpus-$part" "$out" >/dev/null || { echo "$tool: extraction differs from the corpus" >&2; exit 1; }
  fi
  rm -rf "$out"
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
TABLE="$WORK/table.md"
if [[ -n "$PICTAVO_BEFORE" ]]; then
  echo "| type | method | corpus | MB | Pictavo before, extract CPU s/MB | Pictavo, extract CPU s/MB | after / before | 7zz -mmt1 extract CPU s/MB | Pictavo / 7zz | Pictavo pack CPU s/MB | 7zz pack CPU s/MB |" >"$TABLE"
  echo "|---|---|---|---|---|---|---|---|---|---|---|" >>"$TABLE"
else
  echo "| type | method | corpus | MB | Pictavo extract CPU s/MB | 7zz -mmt1 extract CPU s/MB | Pictavo / 7zz | Pictavo pack CPU s/MB | 7zz pack CPU s/MB |" >"$TABLE"
  echo "|---|---|---|---|---|---|---|---|---|" >>"$TABLE"
fi

for type in $TYPES; do
  for part in $PARTS; do
    tools=(pictavo 7zz)
    [[ -n "$PICTAVO_BEFORE" ]] && tools+=(before)
    rm -f "$WORK"/r.*
    for tool in "${tools[@]}"; do pack "$tool" "$type" "$part"; done
    for ((run = 1; run <= RUNS; run++)); do
      n=${#tools[@]}
      for ((k = 0; k < n; k++)); do extract "${tools[$(((k + run - 1) % n))]}" "$part" "$run"; done
    done
    mb=${PART_MB[$part]}
    declare -A ext add
    for tool in "${tools[@]}"; do
      ext[$tool]=$(perMB "$(median "$WORK/r.$tool.extract")" "$mb")
      add[$tool]=$(perMB "$(median "$WORK/r.$tool.add")" "$mb")
    done
    if [[ -n "$PICTAVO_BEFORE" ]]; then
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$type" "${SETTING[$type]}" "$part" "$mb" \
        "${ext[before]}" "${ext[pictavo]}" "$(ratio "${ext[pictavo]}" "${ext[before]}")" "${ext[7zz]}" \
        "$(ratio "${ext[pictavo]}" "${ext[7zz]}")" "${add[pictavo]}" "${add[7zz]}" >>"$TABLE"
    else
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$type" "${SETTING[$type]}" "$part" "$mb" \
        "${ext[pictavo]}" "${ext[7zz]}" "$(ratio "${ext[pictavo]}" "${ext[7zz]}")" "${add[pictavo]}" "${add[7zz]}" >>"$TABLE"
    fi
    tail -n 1 "$TABLE" >&2
  done
done

{
  echo "## Per core, $(date -u +%Y-%m-%d)"
  echo
  echo "- Processor: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores seen; every command pinned to processor $PIN."
  echo "- Peer: $SEVENZIP_VERSION, as \`7zz -mmt1\`."
  echo "- Corpus: bench/archivers/make_corpus.sh, photographs and text measured apart."
  echo "- Extractions per tool: $RUNS, taking turns, median; packs: one each. Load average before: $LOAD_BEFORE, after: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "CPU seconds are user + system per MB (10^6 bytes) of the uncompressed part. Pictavo / 7zz below 1.00: Pictavo does less work per MB."
  echo
  cat "$TABLE"
} >"$WORK/section.md"
cat "$WORK/section.md"
if [[ -n "$OUT" ]]; then cat "$WORK/section.md" >>"$OUT"; fi
