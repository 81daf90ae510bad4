#!/usr/bin/env bash
# What coding whole files costs, against coding the same text as one stream:
# each file of a folder is cut into blocks with a fresh model per block (as
# stored files are), against 7-Zip's PPMd on the same files non-solid (a
# fresh model per file) and solid (one model for all), and our coder on all
# files joined into one stream in the same blocks. Processor seconds
# (user + system) per MB of input, median of REPEAT runs (default 3), the
# runs of all coders alternating, each pinned to one processor.
#
#   bench/ppmd/files.sh [FOLDER [GLOB]]     (default: the text files of the
#                                            benchmark corpus)
#
# Environment: BUILD (native build folder, default build/ppmd-native), BENCH
# (a ppmd_bench program to run instead of the one built there),
# REPEAT, CPU (the processor to pin to, default 1), ORDER, MEM (MiB) and
# BLOCK (bytes) (default 3, 10, 524288; the other text type: 5, 25, 1048576).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/ppmd-native}
REPEAT=${REPEAT:-3}
CPU=${CPU:-1}
ORDER=${ORDER:-3} MEM=${MEM:-10} BLOCK=${BLOCK:-524288}
FOLDER=${1:-$(bash "$ROOT/bench/archivers/make_corpus.sh")}
GLOB=${2:-text_*}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ppmd-files.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

command -v 7zz >/dev/null || { echo "7zz not found: apt-get install -y 7zip" >&2; exit 2; }
if [[ -z "${BENCH:-}" ]]; then
  if [[ ! -f "$BUILD/build.ninja" ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$BUILD" --target ppmd_bench -j2 >/dev/null
  BENCH=$BUILD/bench/ppmd/ppmd_bench
fi

find "$FOLDER" -maxdepth 1 -type f -name "$GLOB" | sort >"$WORK/list"
xargs -d '\n' cat <"$WORK/list" >"$WORK/joined"
BYTES=$(stat -c %s "$WORK/joined")
SEVEN=(7zz a -bd -mmt1 -m0=PPMd:o="$ORDER":mem="$MEM"m)

# cpu COMMAND...: runs it pinned, output discarded, prints its processor seconds.
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time taskset -c "$CPU" "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{print $1 + $2}' <<<"$t"
}
field() { sed "s/.* $1=\([0-9.]*\).*/\1/" <<<"$2"; }
median() { tr ' ' '\n' <<<"$*" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
perMB() { echo "$1 / ($BYTES / 1000000)" | bc -l | xargs printf '%.4f'; }

declare -A T
for ((i = 0; i < REPEAT; ++i)); do
  line=$(taskset -c "$CPU" "$BENCH" -l "$WORK/list" "$ORDER" "$MEM" "$BLOCK")
  T[fc]+="$(field compress_s "$line") " T[fd]+="$(field decompress_s "$line") " T[fsize]=$(field packed "$line")
  line=$(taskset -c "$CPU" "$BENCH" "$WORK/joined" "$ORDER" "$MEM" "$BLOCK")
  T[jc]+="$(field compress_s "$line") " T[jd]+="$(field decompress_s "$line") " T[jsize]=$(field packed "$line")
  rm -f "$WORK/n.7z" "$WORK/s.7z"
  T[nc]+="$(cpu "${SEVEN[@]}" -ms=off "$WORK/n.7z" @"$WORK/list") "
  T[nd]+="$(cpu 7zz x -bd -so "$WORK/n.7z") "
  T[sc]+="$(cpu "${SEVEN[@]}" -ms=on "$WORK/s.7z" @"$WORK/list") "
  T[sd]+="$(cpu 7zz x -bd -so "$WORK/s.7z") "
done
T[nsize]=$(stat -c %s "$WORK/n.7z") T[ssize]=$(stat -c %s "$WORK/s.7z")

printf '%d files, %d bytes; order %d, %d MiB, %d-byte blocks; median of %d runs, s/MB\n' \
  "$(wc -l <"$WORK/list")" "$BYTES" "$ORDER" "$MEM" "$BLOCK" "$REPEAT"
printf '%-32s %10s %9s %9s\n' "" "packed" "pack" "extract"
row() { printf '%-32s %10s %9s %9s\n' "$1" "${T[${2}size]}" "$(perMB "$(median ${T[${2}c]})")" "$(perMB "$(median ${T[${2}d]})")"; }
row "ours, per file" f
row "ours, joined" j
row "7-Zip, non-solid (per file)" n
row "7-Zip, solid" s
