#!/usr/bin/env bash
# The Load action's cost split in two, for a large photograph kept in a
# password-protected storage under each compression type 0 to 9: the storage
# layer (opening the storage and the stored file, then reading it with the
# calls the image decoder makes) against the decoding (the codec framework
# turning the same bytes, held in memory, into the viewer's bitmap). Both are
# timed inside the host harness under Wine, as medians of REPEAT rounds.
# Goal: the storage layer costs at most 15 % of the decoding for the stored
# and zlib types (0, 1, 2, 5).
#
# Usage: bench/plugin/run.sh [native build folder [windows build folder]]
# BENCH_IMAGE names the photograph (default: a 5120x2880 JPEG wallpaper),
# BENCH_REPEAT the rounds (default 7). Needs Wine and Xvfb; the storages and
# the raw harness lines go to build/bench-plugin/. Where the kernel refuses
# 32-bit programs the 64-bit test build of the harness and the plug-in is
# timed instead (build/loadbench-win64), under 64-bit Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/windows-suite.sh"
NATIVE="${1:-$ROOT/build/loadbench-native}"
if [[ $PICTAVO_WINDOWS_SUITE == win64 ]]; then
  WIN32="${2:-$ROOT/build/loadbench-win64}"
  TOOLCHAIN="$ROOT/cmake/mingw-x86_64.cmake"
else
  WIN32="${2:-$ROOT/build/loadbench-win32}"
  TOOLCHAIN="$ROOT/cmake/mingw-i686.cmake"
fi
REPEAT="${BENCH_REPEAT:-7}"
OUT="$ROOT/build/bench-plugin"
TOOL="$NATIVE/tools/pictavo/pictavo"
HARNESS="$WIN32/tools/harness/pictavo-harness.exe"
PLUGIN="$WIN32/plugin/Pictavo.dll"

IMAGE="${BENCH_IMAGE:-}"
if [[ -z "$IMAGE" ]]; then
  for name in Volna SafeLanding Flow; do
    candidate="/usr/share/wallpapers/$name/contents/images/5120x2880.jpg"
    if [[ -f "$candidate" ]]; then IMAGE="$candidate"; break; fi
  done
fi
[[ -f "$IMAGE" ]] || { echo "no photograph found; set BENCH_IMAGE" >&2; exit 2; }

if [[ ! -x "$TOOL" ]]; then
  cmake -S "$ROOT" -B "$NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$NATIVE" --target pictavo -j2 >/dev/null
fi
if [[ ! -f "$HARNESS" || ! -f "$PLUGIN" ]]; then
  cmake -S "$ROOT" -B "$WIN32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" >/dev/null
  cmake --build "$WIN32" --target pictavo_harness Pictavo -j2 >/dev/null
fi

rm -rf "$OUT" && mkdir -p "$OUT"
cp "$IMAGE" "$OUT/photo.jpg"
echo "bench secret" >"$OUT/password.txt"
for type in 0 1 2 3 4 5 6 7 8 9; do
  "$TOOL" create "$OUT/type$type.pvs" --password-file "$OUT/password.txt" --compression "$type" >/dev/null
  "$TOOL" add "$OUT/type$type.pvs" "$OUT/photo.jpg" --compression "$type" \
    --password-file "$OUT/password.txt" --quiet >/dev/null
done

source "$ROOT/scripts/wine-session.sh"
winpath() { echo "Z:${1//\//\\}"; }
commands=()
for type in 0 1 2 3 4 5 6 7 8 9; do
  commands+=("timeload $(winpath "$OUT/type$type.pvs") \"bench secret\" photo.jpg $REPEAT")
done
"$ROOT/scripts/wine-run.sh" "$HARNESS" "$PLUGIN" "${commands[@]}" 2> >(grep -v '^wine: ' >&2) |
  tr -d '\r' | grep '^timeload ' >"$OUT/timeload.txt"

field() { sed -n "s/.* $1=\([^ %]*\).*/\1/p" <<<"$2"; }
read -r first <"$OUT/timeload.txt"
echo "Load of $(basename "$(dirname "$(dirname "$(dirname "$IMAGE")")")") $(field image "$first")" \
  "($(field bytes "$first") bytes, $(field reads "$first") decoder reads of $(field read-size "$first") bytes)" \
  "from an encrypted storage; medians of $REPEAT rounds, ms ($PICTAVO_WINDOWS_SUITE build)"
printf '%-4s %-11s %9s %9s %9s %9s %7s  %s\n' type name open read storage decode ratio "goal (<= 15 %)"
names=(store zlib-fast zlib ppmd ppmd-max zlib-max ppmd-fast bzip2-fast bzip2 bzip2-max)
type=0
while read -r line; do
  ratio=$(field ratio "$line")
  case $type in
    0 | 1 | 2 | 5) goal=$(awk -v r="$ratio" 'BEGIN { print (r <= 15 ? "met" : "MISSED") }') ;;
    *) goal="-" ;;
  esac
  printf '%-4s %-11s %9s %9s %9s %9s %6s%%  %s\n' "$type" "${names[$type]}" "$(field open "$line")" \
    "$(field read "$line")" "$(field storage "$line")" "$(field decode "$line")" "$ratio" "$goal"
  type=$((type + 1))
done <"$OUT/timeload.txt"
