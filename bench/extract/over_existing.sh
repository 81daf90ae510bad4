#!/usr/bin/env bash
# Extraction of many small files over existing ones, against extraction into
# an empty folder, for one build of the tool or two side by side (a change's
# before and after), with hyperfine.
#
# The corpus (not committed, rebuilt on demand): the first FILES (default
# 1500) plain files of 1 to 64 KiB under /usr/share/perl, /usr/share/doc and
# /usr/share/vim in sorted order, copied flat as f1.txt, f2.txt, ... One
# storage per type in TYPES (default "0 2": stored and zlib) holds them.
#
# Usage: bench/extract/over_existing.sh [native build folder]
#   PICTAVO_BEFORE=/path/to/older/pictavo   measures that build beside it
#   RUNS=15 FILES=1500 TYPES="0 2" SYNC=1   (SYNC=1 adds extract --sync)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/native}"
AFTER="$BUILD/tools/pictavo/pictavo"
BEFORE="${PICTAVO_BEFORE:-}"
RUNS="${RUNS:-15}"
FILES="${FILES:-1500}"
TYPES="${TYPES:-0 2}"
WORK="$BUILD/bench-extract"
command -v hyperfine >/dev/null || { echo "over_existing: hyperfine is not installed" >&2; exit 1; }
[[ -x "$AFTER" ]] || { echo "over_existing: no tool at $AFTER (build it first)" >&2; exit 1; }

corpus="$WORK/corpus-$FILES"
if [[ ! -f "$corpus/.complete" ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus"
  i=0
  while IFS= read -r f; do
    i=$((i + 1))
    cp "$f" "$corpus/f$i.txt"
  done < <(find /usr/share/perl /usr/share/doc /usr/share/vim -type f -size +1k -size -64k 2>/dev/null |
           LC_ALL=C sort | head -n "$FILES")
  touch "$corpus/.complete"
fi
echo "corpus: $(find "$corpus" -name 'f*.txt' | wc -l) files, $(du -sh --exclude=.complete "$corpus" | cut -f1)"

for type in $TYPES; do
  store="$WORK/t$type.pvs"
  rm -f "$store"
  "$AFTER" --quiet create "$store" --compression "$type"
  (cd "$corpus" && "$AFTER" --quiet add "$store" f*.txt)
  commands=()
  names=()
  for tool in ${BEFORE:+"$BEFORE"} "$AFTER"; do
    label=after
    [[ $tool == "$BEFORE" ]] && label=before
    # The folder is filled once before the runs and then extracted over.
    "$tool" --quiet extract "$store" -C "$WORK/over-$label" -y
    names+=("$label, over existing" "$label, empty folder")
    commands+=("$tool --quiet extract $store -C $WORK/over-$label -y"
               "$tool --quiet extract $store -C $WORK/empty-$label -y")
    if [[ ${SYNC:-0} == 1 && $label == after ]]; then
      names+=("$label --sync, over existing")
      commands+=("$tool --quiet extract $store -C $WORK/over-$label -y --sync")
    fi
  done
  args=()
  for ((k = 0; k < ${#commands[@]}; k++)); do args+=(-n "type $type, ${names[k]}" "${commands[k]}"); done
  hyperfine -N -w 2 -r "$RUNS" --prepare "rm -rf $WORK/empty-before $WORK/empty-after" \
    --export-json "$WORK/t$type.json" "${args[@]}" >/dev/null
  # Medians (the machine is shared: means move with the odd slow run).
  python3 - "$WORK/t$type.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print("| command | median ms | min ms | max ms | user+system s |")
print("|---|---:|---:|---:|---:|")
for r in results:
    print(f"| {r['command']} | {r['median'] * 1000:.1f} | {r['min'] * 1000:.1f} | {r['max'] * 1000:.1f} | "
          f"{r['user'] + r['system']:.3f} |")
PY
  echo
  diff -r -x .complete "$corpus" "$WORK/over-after" >/dev/null || { echo "over_existing: extracted files differ" >&2; exit 1; }
done
