#!/usr/bin/env bash
# A long fuzz campaign on one core: the targets take turns, each for a slice of
# time per round, each growing its own corpus under build/fuzz/campaign (seeded
# from fuzz/corpus). Findings are kept as build/fuzz/campaign/<target>-crash-*
# (or -timeout-, -leak-, -oom-); executions per target add up in
# build/fuzz/campaign/executions.txt. Stops after the rounds or when stopped.
# With GOAL set, a target leaves the rotation once its executions in
# executions.txt reach GOAL (its last slice stops exactly there), and the
# campaign ends when every target has.
#
#   fuzz/campaign.sh [seconds per slice] [rounds] [targets...]
#   GOAL=10000000 fuzz/campaign.sh 600 1000 fuzz_stream fuzz_path
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
SLICE="${1:-600}"
ROUNDS="${2:-1000}"
shift $(( $# > 2 ? 2 : $# ))
TARGETS=("$@")
((${#TARGETS[@]})) || TARGETS=(fuzz_storage_open fuzz_stream fuzz_decompress fuzz_path fuzz_password_record)
OUT="$BUILD/campaign"
mkdir -p "$OUT"

for t in "${TARGETS[@]}"; do
  [[ -x "$BUILD/$t" ]] || { echo "campaign: build $t first (fuzz/run-regression.sh builds all)"; exit 2; }
  if [[ ! -d "$OUT/$t" ]]; then mkdir -p "$OUT/$t"; cp "$ROOT/fuzz/corpus/$t/"* "$OUT/$t/"; fi
done

GOAL="${GOAL:-}"
executed() { awk -v t="$1" '$1 == t { n += $2 } END { printf "%d\n", n }' "$OUT/executions.txt" 2>/dev/null || echo 0; }

for ((round = 1; round <= ROUNDS; round++)); do
  active=0
  for t in "${TARGETS[@]}"; do
    limit=()
    if [[ -n "$GOAL" ]]; then
      left=$((GOAL - $(executed "$t")))
      ((left > 0)) || continue
      limit=(-runs="$left")
    fi
    active=1
    log="$OUT/$t.last.log"
    status=0
    (cd "$OUT" && "$BUILD/$t" -max_total_time="$SLICE" "${limit[@]}" -timeout=1 -rss_limit_mb=2560 -max_len=131072 \
        -artifact_prefix="$OUT/$t-" -print_final_stats=1 "$OUT/$t" </dev/null >"$log" 2>&1) || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "$t ${runs:-0} $status" >>"$OUT/executions.txt"
    if ((status != 0)); then cp "$log" "$OUT/$t.finding.$(date +%s).log"; fi
  done
  awk '{ n[$1] += $2 } END { for (t in n) printf "%s %d\n", t, n[t] }' "$OUT/executions.txt" | sort >"$OUT/totals.txt"
  ((active)) || break
done
