#!/usr/bin/env bash
# Compares the PPMd block coder with 7-Zip's PPMd (Debian's 7zip, as 7zz) on one
# text corpus at orders 3, 5 and 13 with 10, 25 and 50 MiB, side by side in one
# run: compressed size, compression and decompression speed.
#
#   bench/ppmd/run.sh [CORPUS_FILE]
#
# Without a corpus file one is gathered from /usr/share/common-licenses and
# /usr/share/doc (about 8 MiB of text). Ours codes 1 MiB blocks, each with a
# fresh model; 7-Zip is run twice: on the same 1 MiB pieces as separate
# streams (non-solid: the like-for-like comparison) and on the whole corpus as
# one stream. Times are processor time (user + system) of the coding
# processes; the runs of both coders alternate and each figure is the best of
# REPEAT runs (default 3), so that load from other work on the machine hits
# both alike.
#
# Environment: BUILD (native build folder, default build/ppmd-native),
# REPEAT (runs per figure).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/ppmd-native}
REPEAT=${REPEAT:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ppmd-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

command -v 7zz >/dev/null || { echo "7zz not found: apt-get install -y 7zip" >&2; exit 2; }

if [[ ! -f "$BUILD/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target ppmd_bench -j2 >/dev/null
BENCH="$BUILD/bench/ppmd/ppmd_bench"

CORPUS=${1:-}
if [[ -z "$CORPUS" ]]; then
  CORPUS="$WORK/corpus.txt"
  { cat /usr/share/common-licenses/* 2>/dev/null
    find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' \) ! -name '*.gz' \
      -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null
  } | head -c 8388608 >"$CORPUS" || true
fi
BYTES=$(stat -c %s "$CORPUS")
mkdir -p "$WORK/pieces"
split -b 1048576 -d -a 4 "$CORPUS" "$WORK/pieces/p"

# cpu COMMAND...: runs it with its output discarded, prints its processor seconds.
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{print $1 + $2}' <<<"$t"
}
best() { echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; }
rate() { echo "$BYTES / $1 / 1000000" | bc -l | xargs printf '%.2f'; }

printf 'corpus: %s (%d bytes), best of %d runs\n\n' "$CORPUS" "$BYTES" "$REPEAT"
printf '%-12s | %-28s | %-28s | %-28s | %s\n' "order/mem" "ours, 1 MiB blocks" "7-Zip, 1 MiB pieces" \
  "7-Zip, one stream" "ours/7-Zip pieces: speed c, d; size"
printf '%-12s | %-28s | %-28s | %-28s |\n' "" "bytes   comp MB/s  dec MB/s" "bytes   comp MB/s  dec MB/s" \
  "bytes   comp MB/s  dec MB/s"

for setting in "3 10" "5 25" "13 50"; do
  read -r order mem <<<"$setting"
  oc=999 od=999 pc=999 pd=999 sc=999 sd=999
  for ((i = 0; i < REPEAT; ++i)); do
    line=$("$BENCH" "$CORPUS" "$order" "$mem")
    osize=$(sed 's/.*packed=\([0-9]*\).*/\1/' <<<"$line")
    oc=$(best "$(sed 's/.* compress_s=\([0-9.]*\).*/\1/' <<<"$line")" "$oc")
    od=$(best "$(sed 's/.*decompress_s=\([0-9.]*\).*/\1/' <<<"$line")" "$od")

    rm -f "$WORK/p.7z" "$WORK/s.7z"
    pc=$(best "$(cpu 7zz a -bd -ms=off -m0=PPMd:o="$order":mem="$mem"m -mmt1 "$WORK/p.7z" "$WORK/pieces/")" "$pc")
    pd=$(best "$(cpu 7zz x -bd -so "$WORK/p.7z")" "$pd")
    sc=$(best "$(cpu 7zz a -bd -m0=PPMd:o="$order":mem="$mem"m -mmt1 "$WORK/s.7z" "$CORPUS")" "$sc")
    sd=$(best "$(cpu 7zz x -bd -so "$WORK/s.7z")" "$sd")
  done
  psize=$(stat -c %s "$WORK/p.7z")
  ssize=$(stat -c %s "$WORK/s.7z")
  printf '%-12s | %-9s %8s %9s | %-9s %8s %9s | %-9s %8s %9s | %.2f, %.2f; %+.1f%%\n' "o$order/${mem}M" \
    "$osize" "$(rate "$oc")" "$(rate "$od")" "$psize" "$(rate "$pc")" "$(rate "$pd")" \
    "$ssize" "$(rate "$sc")" "$(rate "$sd")" \
    "$(echo "$pc / $oc" | bc -l)" "$(echo "$pd / $od" | bc -l)" "$(echo "($osize / $psize - 1) * 100" | bc -l)"
done
