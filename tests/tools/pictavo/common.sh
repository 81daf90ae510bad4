# What the tool's test scripts share, sourced first thing by each:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh" LABEL BINARY [RUNNER]
#
# LABEL names the script (or its group) in every line it prints; BINARY is
# the tool of the build; RUNNER, given for pictavo.exe, the Wine runner. It
# sets `set -uo pipefail`, bin, runner, failures=0, makes a temporary folder
# $work under PICTAVO_TEST_TMP, enters it and removes it on exit (define
# at_exit for more clean-up: it runs first), and gives the helpers below. A
# script redefines a helper where it needs another behaviour, and ends with
# finish.
set -uo pipefail

label="$1"
bin="$(realpath "$2")"
runner="${3:-}"
base="${PICTAVO_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/$(basename "$0" .sh).XXXXXX")"
trap 'declare -F at_exit >/dev/null && at_exit; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# fail TEXT: a failed expectation; note TEXT: something worth saying.
fail() {
  echo "FAIL [$label]: $*"
  failures=$((failures + 1))
}
note() { echo "NOTE [$label]: $*"; }
# skip TEXT: the script cannot run here (CTest's skip status).
skip() {
  echo "SKIP [$label]: $*"
  exit 77
}

# The tool, through the runner for pictavo.exe.
pv() { ${runner:+"$runner"} "$bin" "$@"; }

# After a run into out and err.raw: err is err.raw without the notice Wine
# gives on every start (the volume of Z: has no label) and without carriage
# returns; out.txt is out without them (the Windows build ends lines with
# CR LF), for matching. Any other line of Wine's stays in err, to be seen.
settle() {
  grep -v '^wine: Read access denied for device' err.raw | tr -d '\r' >err || true
  tr -d '\r' <out >out.txt
}
# Wine's loader ends with status 1 and a "wine: " line of its own when it
# cannot start a program at all; under load it has also been seen to end so
# with no word at all, which the tool never does (its every failure is
# named). It never reached the tool, so nothing changed: such a run is made
# once more, and the test says so.
wine_did_not_start() {
  [[ -n $runner && $rc -eq 1 && ! -s out ]] || return 1
  [[ ! -s err ]] || { grep -q '^wine: ' err && ! grep -qv '^wine: ' err; }
}
# run_with HAS INPUT ARGS...: the tool with no standard input (HAS 0) or
# INPUT and a line end on it; leaves rc, out, out.txt and err.
run_with() {
  local has="$1" input="$2" attempt
  shift 2
  for attempt in 1 2; do
    if ((has)); then
      printf '%s\n' "$input" | pv "$@" >out 2>err.raw
    else
      pv "$@" </dev/null >out 2>err.raw
    fi
    rc=$?
    settle
    wine_did_not_start || break
    note "Wine did not start the tool ($(head -1 err || true)); once more: $*"
  done
}
run() { run_with 0 "" "$@"; }
run_stdin() { run_with 1 "$@"; } # INPUT ARGS...

expect_ok() { # WHAT
  [[ $rc -eq 0 ]] || fail "$1: exit $rc, stderr: $(cat err)"
  [[ ! -s err ]] || fail "$1: unexpected stderr: $(cat err)"
}
# A failure is exactly one line "pictavo: ..." on standard error.
expect_fail() { # STATUS PATTERN WHAT
  [[ $rc -eq $1 ]] || fail "$3: exit $rc instead of $1 ($(cat err))"
  [[ $(wc -l <err) -eq 1 ]] || fail "$3: stderr is not one line: $(cat err)"
  grep -q "^pictavo: .*$2" err || fail "$3: stderr lacks \"$2\": $(cat err)"
}
expect_out() { # PATTERN WHAT
  grep -q -- "$1" out.txt || fail "$2: output lacks \"$1\": $(head -c 600 out.txt)"
}

# The last line: exit status 1 when an expectation failed.
finish() {
  if ((failures > 0)); then
    echo "[$label] $failures failed expectations"
    exit 1
  fi
  echo "[$label] passed"
  exit 0
}
