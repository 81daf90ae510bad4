#!/usr/bin/env bash
# Pictavo against the archivers people use, on the same corpus in one run:
# `pictavo create`+`add` and `extract` beside `7zz a`/`7zz x` (the current
# 7-Zip, Debian's 7zip package; one thread with -mmt1, and its default threads)
# and Info-ZIP's `zip`/`unzip`, method for method and at the same settings,
# without and with a password (AES-256 on the peers' side: 7z archives, and
# 7-Zip's zip archives for Deflate). Per-core figures: percore.sh.
#
#   type  Pictavo            peers
#   1 2 5 zlib level 1 5 9   Deflate -mx1/-mx5/-mx9 (7zz), zip -1/-5/-9
#   7 8 9 bzip2 digit 2 6 9  BZip2 with 200k/600k/900k blocks (7zz)
#   6 3 4 PPMd order 3 5 13, 10/25/50 MiB   PPMd o=3/5/13, mem=10m/25m/50m (7zz)
#
# Each command runs RUNS times; the tools take turns within a run (the order
# rotates from run to run), so that load from other work on the machine falls
# on all of them alike. Throughput is uncompressed MB (10^6 bytes) per second
# of wall time, median of the runs; the CPU column is user+system seconds,
# median. Every archive is extracted twice: into an empty folder, then again
# over the files just extracted (every file replaced: `-y`, `-aoa`, `-o`).
# Every extraction of the first run is compared with the corpus.
#
# Usage: bench/archivers/compare.sh [OUT.md]      (default bench/RESULTS.md)
# Environment:
#   PICTAVO         the tool (default build/bench-native/tools/pictavo/pictavo)
#   PICTAVO_SERIAL  a second build of the tool to show beside it (optional)
#   RUNS            runs per command (default 3)
#   TYPES           Pictavo types to measure (default "1 2 5 7 8 9 6 3 4")
#   PASSWORDS       "0 1": without and with a password (default both)
#   CORPUS          corpus folder (default: made by make_corpus.sh)
#   WORK            scratch folder for archives (default build/bench-native/archivers-work)
set -euo pipefail
export LC_NUMERIC=C  # EPOCHREALTIME and awk agree on the decimal point
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="${1:-$ROOT/bench/RESULTS.md}"
PICTAVO="${PICTAVO:-$ROOT/build/bench-native/tools/pictavo/pictavo}"
PICTAVO_SERIAL="${PICTAVO_SERIAL:-}"
RUNS="${RUNS:-3}"
TYPES="${TYPES:-1 2 5 7 8 9 6 3 4}"
PASSWORDS="${PASSWORDS:-0 1}"
CORPUS="${CORPUS:-$(bash "$ROOT/bench/archivers/make_corpus.sh")}"
WORK="${WORK:-$ROOT/build/bench-native/archivers-work}"

PICTAVO=$(realpath "$PICTAVO")
[[ -z "$PICTAVO_SERIAL" ]] || PICTAVO_SERIAL=$(realpath "$PICTAVO_SERIAL")
[[ -x "$PICTAVO" ]] || { echo "no pictavo tool at $PICTAVO (build target pictavo)" >&2; exit 1; }
for t in 7zz zip unzip /usr/bin/time; do command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 1; }; done

SEVENZIP_VERSION=$(7zz | sed -n 2p | sed 's/ *:.*//;s/^ *//')
echo "compare: $SEVENZIP_VERSION" >&2

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")  # the runs change into the corpus folder
PW="bench secret 42"
printf '%s\n' "$PW" >"$WORK/password"
mapfile -t FILES < <(cd "$CORPUS" && ls -1 | LC_ALL=C sort)
BYTES=$(cd "$CORPUS" && cat -- "${FILES[@]}" | wc -c)

# Peer settings per Pictavo type.
declare -A METHOD=([1]=Deflate [2]=Deflate [5]=Deflate [7]=BZip2 [8]=BZip2 [9]=BZip2 [6]=PPMd [3]=PPMd [4]=PPMd)
declare -A SEVENZ=([1]="-m0=Deflate -mx1" [2]="-m0=Deflate -mx5" [5]="-m0=Deflate -mx9"
  [7]="-m0=BZip2:d=200k" [8]="-m0=BZip2:d=600k" [9]="-m0=BZip2:d=900k"
  [6]="-m0=PPMd:o=3:mem=10m" [3]="-m0=PPMd:o=5:mem=25m" [4]="-m0=PPMd:o=13:mem=50m")
declare -A ZIPLEVEL=([1]=1 [2]=5 [5]=9)
declare -A SETTING=([1]="level 1" [2]="level 5" [5]="level 9" [7]="200k" [8]="600k" [9]="900k"
  [6]="o3 10M" [3]="o5 25M" [4]="o13 50M")

# Times one command: appends "wall cpu" to the file named first. Wall time is
# taken to the millisecond (time's own %e counts hundredths, too coarse for a
# 0.2 s extraction); CPU is user + system from time.
timed() {  # file command...
  local t="$WORK/time.$$" start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%U %S" -o "$t" "${@:2}" >/dev/null 2>"$WORK/stderr" || {
    echo "failed: $(echo "${*:2}" | cut -c1-200)" >&2; cat "$WORK/stderr" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.2f\n", e - s, $1 + $2 }' "$t" >>"$1"
}

median() {  # file column
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

verify() {  # folder
  diff -rq -x .complete "$CORPUS" "$1" >/dev/null || { echo "extraction differs from the corpus in $1" >&2; exit 1; }
}

# Pictavo's pack: a new storage, then every file added in one command.
pictavo_pack() {  # bin store type [--password-file F] -- files...
  local bin=$1 arc=$2 type=$3 pwf=()
  shift 3
  [[ $1 == --password-file ]] && { pwf=(--password-file "$2"); shift 2; }
  shift  # --
  "$bin" --quiet create "$arc" --compression "$type" "${pwf[@]}" &&
    "$bin" --quiet add "$arc" "$@" --compression "$type" "${pwf[@]}"
}
export -f pictavo_pack

# One tool's pack and unpack, once, in the corpus folder. Appends the times to
# $WORK/r.<tool>.add and .extract and leaves the archive size in .size.
run_tool() {  # tool type password run
  local tool=$1 type=$2 pw=$3 run=$4 arc out="$WORK/out"
  local key="$WORK/r.$tool" pwf=() sz7=() mt=()
  rm -rf "$out" && mkdir -p "$out"
  pushd "$CORPUS" >/dev/null
  case $tool in
    pictavo|serial)
      local bin=$PICTAVO
      [[ $tool == serial ]] && bin=$PICTAVO_SERIAL
      arc="$WORK/a.sfs"; rm -f "$arc"
      (( pw )) && pwf=(--password-file "$WORK/password")
      timed "$key.add" bash -c 'pictavo_pack "$@"' _ "$bin" "$arc" "$type" "${pwf[@]}" -- "${FILES[@]}"
      timed "$key.extract" "$bin" --quiet extract "$arc" -C "$out" "${pwf[@]}"
      timed "$key.over" "$bin" --quiet extract -y "$arc" -C "$out" "${pwf[@]}" ;;
    7z1|7zd)
      arc="$WORK/a.7z"; rm -f "$arc"
      [[ $tool == 7z1 ]] && mt=(-mmt1)
      (( pw )) && pwf=("-p$PW" -mhe=on)
      read -r -a sz7 <<<"${SEVENZ[$type]}"
      timed "$key.add" 7zz a -bd -y "${mt[@]}" "${sz7[@]}" "${pwf[@]}" "$arc" -- "${FILES[@]}"
      (( pw )) && pwf=("-p$PW")
      timed "$key.extract" 7zz x -bd -y "${mt[@]}" "${pwf[@]}" "-o$out" "$arc"
      timed "$key.over" 7zz x -bd -y -aoa "${mt[@]}" "${pwf[@]}" "-o$out" "$arc" ;;
    zip)
      arc="$WORK/a.zip"; rm -f "$arc"
      if (( pw )); then  # Info-ZIP has no AES: 7-Zip's zip archives with AES-256
        timed "$key.add" 7zz a -tzip -bd -y -mmt1 -mm=Deflate "-mx${ZIPLEVEL[$type]}" -mem=AES256 "-p$PW" "$arc" -- "${FILES[@]}"
        timed "$key.extract" 7zz x -bd -y -mmt1 "-p$PW" "-o$out" "$arc"
        timed "$key.over" 7zz x -bd -y -aoa -mmt1 "-p$PW" "-o$out" "$arc"
      else
        timed "$key.add" zip -q -X "-${ZIPLEVEL[$type]}" "$arc" "${FILES[@]}"
        timed "$key.extract" unzip -q "$arc" -d "$out"
        timed "$key.over" unzip -q -o "$arc" -d "$out"
      fi ;;
  esac
  popd >/dev/null
  stat -c %s "$arc" >"$key.size"
  (( run == 1 )) && verify "$out"
  rm -rf "$out"
}

mbs() { awk -v b="$BYTES" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

machine() {
  echo "- Processor: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores seen, shared with other developers' builds and a fuzzing run."
  echo "- Memory: $(free -g | awk '/^Mem:/ {print $2}') GiB; kernel $(uname -r); $(. /etc/os-release && echo "$PRETTY_NAME")."
  echo "- Peers: $SEVENZIP_VERSION as \`7zz\`; $(zip -v | sed -n 2p | sed 's/^ *//'); $(unzip -v | head -1 | awk '{print $1, $2}')."
  echo "- Corpus: $BYTES bytes in ${#FILES[@]} files ($(ls "$CORPUS" | grep -c '^photo_') photographs, the rest text), from bench/archivers/make_corpus.sh."
  echo "- Runs per command: $RUNS; load average before: $LOAD_BEFORE, after: $(cut -d' ' -f1-3 /proc/loadavg)."
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
TABLE="$WORK/table.md"
{
  echo "| type | method | password | peer | Pictavo pack MB/s | peer pack MB/s | pack ratio | Pictavo extract MB/s | peer extract MB/s | extract ratio | over existing: Pictavo / peer MB/s | ratio | Pictavo CPU pack/extract s | peer CPU pack/extract s | Pictavo size / peer size |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$TABLE"

for type in $TYPES; do
  for pw in $PASSWORDS; do
    tools=(pictavo 7z1 7zd)
    [[ -n "$PICTAVO_SERIAL" ]] && tools+=(serial)
    [[ ${METHOD[$type]} == Deflate ]] && tools+=(zip)
    rm -f "$WORK"/r.*
    for ((run = 1; run <= RUNS; run++)); do
      n=${#tools[@]}
      for ((k = 0; k < n; k++)); do run_tool "${tools[$(((k + run - 1) % n))]}" "$type" "$pw" "$run"; done
    done
    declare -A padd pext pover pcpu psize
    for tool in "${tools[@]}"; do
      padd[$tool]=$(median "$WORK/r.$tool.add" 1)
      pext[$tool]=$(median "$WORK/r.$tool.extract" 1)
      pover[$tool]=$(median "$WORK/r.$tool.over" 1)
      pcpu[$tool]="$(median "$WORK/r.$tool.add" 2) / $(median "$WORK/r.$tool.extract" 2)"
      psize[$tool]=$(cat "$WORK/r.$tool.size")
    done
    for tool in "${tools[@]:1}"; do
      case $tool in
        7z1) peer="7zz -mmt1" ;; 7zd) peer="7zz default threads" ;; serial) peer="Pictavo, one thread" ;;
        zip) peer=$( ((pw)) && echo "7zz zip AES-256, -mmt1" || echo "zip/unzip") ;;
      esac
      printf '| %s | %s %s | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %s (%s / %s) |\n' \
        "$type" "${METHOD[$type]}" "${SETTING[$type]}" "$( ((pw)) && echo yes || echo no)" "$peer" \
        "$(mbs "${padd[pictavo]}")" "$(mbs "${padd[$tool]}")" "$(ratio "${padd[$tool]}" "${padd[pictavo]}")" \
        "$(mbs "${pext[pictavo]}")" "$(mbs "${pext[$tool]}")" "$(ratio "${pext[$tool]}" "${pext[pictavo]}")" \
        "$(mbs "${pover[pictavo]}")" "$(mbs "${pover[$tool]}")" "$(ratio "${pover[$tool]}" "${pover[pictavo]}")" \
        "${pcpu[pictavo]}" "${pcpu[$tool]}" \
        "$(ratio "${psize[pictavo]}" "${psize[$tool]}")" "${psize[pictavo]}" "${psize[$tool]}" >>"$TABLE"
    done
    tail -n +3 "$TABLE" | tail -n $((${#tools[@]} - 1)) >&2
  done
done

{
  echo "## Archivers, $(date -u +%Y-%m-%d)"
  echo
  machine
  echo
  echo "Ratios are Pictavo's figure divided by the peer's (throughput: above 1.00 Pictavo is faster; size: below 1.00 Pictavo is smaller)."
  echo
  cat "$TABLE"
} >"$WORK/section.md"
cat "$WORK/section.md"
if [[ -n "$OUT" ]]; then cat "$WORK/section.md" >>"$OUT"; fi
