# Shared by the tests that run the host harness (sourced by bash scripts).
# Gives a Wine session (the one of the run, or a fresh one with a display),
# a temporary folder, path conversion and pixel checks on screenshots.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ -z "${WINEPREFIX:-}" || -z "${DISPLAY:-}" ]]; then
  source "$ROOT/scripts/wine-session.sh"
fi
CONVERT="${CONVERT:-/usr/bin/convert}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/pictavo-harness-test.XXXXXX")"
trap 'rm -rf "$WORK"; declare -F pictavo_wine_cleanup >/dev/null && pictavo_wine_cleanup || true' EXIT
FAILURES=0

# A Linux path as Windows programs under Wine name it.
winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }

# run_harness HARNESS DLL SCRIPT_TEMPLATE: runs the template with @DIR@
# replaced by the work folder (Windows form) and prints the harness's output
# with that folder written @DIR@ again.
run_harness() {
  local harness="$1" dll="$2" template="$3" dir script
  dir="$(winpath "$WORK")"
  script="$WORK/$(basename "$template")"
  sed -e "s|@DIR@|${dir//\\/\\\\}|g" "$template" > "$script"
  "$ROOT/scripts/wine-run.sh" "$harness" "$(winpath "$dll")" --script "$(winpath "$script")" 2>"$WORK/harness.err" |
    sed -e "s|${dir//\\/\\\\\\\\}|@DIR@|g"
  local rc=${PIPESTATUS[0]}
  if ((rc != 0)); then
    echo "harness exit code $rc:" >&2
    cat "$WORK/harness.err" >&2
    return 1
  fi
}

# expect_output EXPECTED ACTUAL_FILE
expect_output() {
  if ! diff -u "$1" "$2"; then
    echo "FAIL: harness output differs from $(basename "$1")"
    FAILURES=$((FAILURES + 1))
  fi
}

# pixel FILE X Y -> "R G B"
pixel() {
  "$CONVERT" "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]" info:
}

# expect_pixel LABEL FILE X Y R G B [TOLERANCE]
expect_pixel() {
  local label="$1" file="$2" x="$3" y="$4" r="$5" g="$6" b="$7" tol="${8:-2}" got
  got=($(pixel "$file" "$x" "$y"))
  local dr=$((got[0] - r)) dg=$((got[1] - g)) db=$((got[2] - b))
  if ((${dr#-} > tol || ${dg#-} > tol || ${db#-} > tol)); then
    echo "FAIL: $label: pixel $x,$y of $(basename "$file") is ${got[*]}, expected $r $g $b"
    FAILURES=$((FAILURES + 1))
  fi
}

# expect_not_pixel LABEL FILE X Y R G B: the pixel is clearly another colour.
expect_not_pixel() {
  local label="$1" file="$2" x="$3" y="$4" r="$5" g="$6" b="$7" got
  got=($(pixel "$file" "$x" "$y"))
  if ((${got[0]} == r && ${got[1]} == g && ${got[2]} == b)); then
    echo "FAIL: $label: pixel $x,$y of $(basename "$file") is $r $g $b"
    FAILURES=$((FAILURES + 1))
  fi
}

finish() {
  if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
