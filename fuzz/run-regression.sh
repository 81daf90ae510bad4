#!/usr/bin/env bash
# Regression run of the fuzz targets: builds them (clang, libFuzzer, address
# and undefined-behaviour sanitizers) in build/fuzz and runs each over its seed
# corpus and then for a fixed number of mutated inputs. Any crash, sanitizer
# report, leak or slow input makes the script exit non-zero. Needs no terminal;
# takes a few minutes on two cores.
#
#   fuzz/run-regression.sh [runs per target]   (default 20000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
RUNS="${1:-20000}"
TARGETS=(fuzz_storage_open fuzz_stream fuzz_decompress fuzz_path fuzz_password_record)

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}" -j 2

work="$(mktemp -d "${TMPDIR:-/tmp}/pictavo-fuzz-regression.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${TARGETS[@]}"; do
  # A scratch corpus: what the run adds must not end up in the committed seeds.
  mkdir -p "$work/$t"
  cp "$ROOT/fuzz/corpus/$t/"* "$work/$t/"
  runs="$RUNS"
  # Every decompress input sets up a PPMd model: a quarter of the runs keeps
  # the regression run short.
  [[ $t == fuzz_decompress ]] && runs=$((RUNS / 4))
  echo "fuzz: $t, $runs runs"
  if ! (cd "$work" && "$BUILD/$t" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2560 -max_len=131072 \
          -artifact_prefix="$work/$t-" -print_final_stats=1 "$work/$t" </dev/null >"$work/$t.log" 2>&1); then
    failed+=("$t")
    tail -n 60 "$work/$t.log"
    mkdir -p "$BUILD/findings"
    cp "$work/$t"-* "$BUILD/findings/" 2>/dev/null || true
  else
    grep -E "stat::number_of_executed_units|DONE" "$work/$t.log" | tail -n 2
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs kept in $BUILD/findings)"
  exit 1
fi
echo "fuzz: no findings"
