#!/usr/bin/env bash
# add --update through the real pictavo binary of one build (pictavo.exe
# through the Wine runner): a folder added once and refreshed after edits.
# Only new and changed files are written (changed by size, or by time alone),
# a refresh that finds nothing changed leaves the storage's bytes as they
# were, files the folder no longer has are kept unless --delete-missing
# removes them (with the folders the host no longer has), a protected
# storage and a name outside ASCII refresh alike, and a changed file that
# cannot be read is named while the others are refreshed (exit status 1).
#
# usage: update_test.sh BINARY [RUNNER]
# Prints a line per failed expectation and exits 1 when there was one.
set -uo pipefail

bin="$(realpath "$1")"
runner="${2:-}"
base="${PICTAVO_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
work="$(mktemp -d "$base/update.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL [update]: $*"
  failures=$((failures + 1))
}

pv() { ${runner:+"$runner"} "$bin" "$@"; }
# Leaves rc, out (standard output without carriage returns) and err (without
# Wine's own notices); stored paths with "/" whichever build ran.
run() {
  pv "$@" </dev/null >out.raw 2>err.raw
  rc=$?
  grep -v '^wine: ' err.raw | tr -d '\r' | tr '\\' / >err || true
  tr -d '\r' <out.raw | tr '\\' / >out
}
expect_ok() { # WHAT
  [[ $rc -eq 0 ]] || fail "$1: exit $rc, stderr: $(cat err)"
  [[ ! -s err ]] || fail "$1: unexpected stderr: $(cat err)"
}
expect_out() { # TEXT WHAT
  [[ "$(cat out)" == "$1" ]] || fail "$2: standard output is \"$(cat out)\", not \"$1\""
}
stored_names() { # STORE [-p FILE]
  pv list -r "$@" </dev/null 2>/dev/null | tr -d '\r' | tr '\\' / | sort
}
expect_names() { # STORE EXPECTED (names separated by blanks) WHAT [LIST OPTIONS]
  local store="$1" want="$2" what="$3"
  shift 3
  want="$(printf '%s\n' $want | sort)"
  [[ "$(stored_names "$store" "$@")" == "$want" ]] ||
    fail "$what: the storage holds $(stored_names "$store" "$@" | tr '\n' ' ')"
}
expect_content() { # STORE NAME TEXT WHAT [CAT OPTIONS]
  local store="$1" name="$2" text="$3" what="$4"
  shift 4
  [[ "$(pv cat "$store" "$name" "$@" </dev/null 2>/dev/null)" == "$text" ]] ||
    fail "$what: $name holds \"$(pv cat "$store" "$name" "$@" </dev/null 2>&1)\", not \"$text\""
}

# The folder as first added: three files, one in a subfolder; the times lie
# in the past so that a rewrite shows.
make_album() {
  rm -rf album
  mkdir -p album/sub album/old
  printf 'same\n' >album/same.txt
  printf 'short\n' >album/size.txt
  printf 'tick\n' >album/time.txt
  printf 'below\n' >album/sub/below.txt
  printf 'gone\n' >album/old/gone.txt
  printf 'gone too\n' >album/gone.txt
  touch -d '2024-05-01 10:00:00' album/*.txt album/sub/* album/old/*
}
edit_album() {
  printf 'longer than before\n' >album/size.txt
  printf 'tock\n' >album/time.txt                  # the same size
  touch -d '2024-05-02 10:00:00' album/time.txt
  touch -d '2024-05-01 10:00:00' album/size.txt    # its time as before: the size tells
  printf 'fresh\n' >album/new.txt
  rm -r album/old album/gone.txt
}

# --- nothing changed: nothing written ---------------------------------------
make_album
run create s.pst --compression zlib
run add s.pst album
expect_ok "the first add"
cp s.pst s.before
run add --update s.pst album
expect_ok "a refresh of an unchanged folder"
expect_out "s.pst: 0 files added, 0 replaced, 6 unchanged" "a refresh of an unchanged folder"
cmp -s s.pst s.before || fail "a refresh of an unchanged folder changed the storage's bytes"
# A file's time moved back to what is stored is unchanged too; DIR/. refreshes
# the contents into the root alike.
run create root.pst
run add root.pst album/.
cp root.pst root.before
run add -u root.pst album/.
expect_ok "a refresh of an unchanged DIR/."
cmp -s root.pst root.before || fail "a refresh of an unchanged DIR/. changed the storage's bytes"

# --- new, changed by size, changed by time alone; missing kept ---------------
edit_album
cp s.pst keep.pst
run -v add --update keep.pst album
expect_ok "a refresh that keeps what is missing"
grep -qx 'added album/new.txt' out && grep -qx 'replaced album/size.txt' out && grep -qx 'replaced album/time.txt' out ||
  fail "-v names what a refresh did: $(cat out)"
grep -q 'same.txt\|below.txt' out && fail "-v names unchanged files: $(cat out)"
[[ "$(tail -1 out)" == "keep.pst: 1 file added, 2 replaced, 2 unchanged, 3 kept that the folder no longer has (--delete-missing removes them)" ]] ||
  fail "the summary of a refresh that keeps: $(tail -1 out)"
expect_names keep.pst "[DIR]album album/gone.txt album/new.txt [DIR]album/old album/old/gone.txt album/same.txt album/size.txt [DIR]album/sub album/sub/below.txt album/time.txt" \
  "without --delete-missing nothing is removed"
expect_content keep.pst album/size.txt "longer than before" "changed by size"
expect_content keep.pst album/time.txt "tock" "changed by time alone"
expect_content keep.pst album/new.txt "fresh" "new"
expect_content keep.pst album/same.txt "same" "unchanged"
# The stored times are the files' own: the next refresh finds nothing.
cp keep.pst keep.before
run add --update keep.pst album
cmp -s keep.pst keep.before || fail "a second refresh after the edits wrote again"

# --- missing removed ----------------------------------------------------------
cp s.pst del.pst
run add --update --delete-missing del.pst album
expect_ok "a refresh that removes what is missing"
expect_out "del.pst: 1 file added, 2 replaced, 2 unchanged, 3 entries removed" "the summary of a refresh that removes"
expect_names del.pst "[DIR]album album/new.txt album/same.txt album/size.txt [DIR]album/sub album/sub/below.txt album/time.txt" \
  "--delete-missing removes the files and the folder the host no longer has"
run check del.pst
expect_ok "check after a refresh that removed"
# An empty host folder keeps its stored folder (the host has it), emptied.
rm album/sub/below.txt
run add --update --delete-missing del.pst album
expect_out "del.pst: 0 files added, 0 replaced, 4 unchanged, 1 entry removed" "a file of a folder the host still has"
expect_names del.pst "[DIR]album album/new.txt album/same.txt album/size.txt [DIR]album/sub album/time.txt" \
  "the emptied folder stays"
run add --delete-missing del.pst album
[[ $rc -eq 2 ]] || fail "--delete-missing without --update: exit $rc"

# --- a protected storage, a name outside ASCII ---------------------------------
printf 'pass word\n' >pw.txt
make_album
printf 'accent\n' >'album/Été à Málaga.txt'
touch -d '2024-05-01 10:00:00' 'album/Été à Málaga.txt'
run create p.pst --password-file pw.txt
run add p.pst album --password-file pw.txt
# add keeps the file's own time under any name (the Windows tool once took a
# name outside ASCII in the wrong encoding there and kept the time of writing).
run list --long p.pst album --password-file pw.txt
grep -q '2024-05-01 10:00:00 Été à Málaga.txt' out || fail "add keeps the time of a name outside ASCII: $(cat out)"
cp p.pst p.before
run add --update p.pst album --password-file pw.txt
expect_ok "a refresh of a protected storage"
cmp -s p.pst p.before || fail "a refresh of an unchanged protected storage changed its bytes"
printf 'accent, longer\n' >'album/Été à Málaga.txt'
run add --update p.pst album --password-file pw.txt
expect_out "p.pst: 0 files added, 1 replaced, 6 unchanged" "a changed name outside ASCII"
expect_content p.pst 'album/Été à Málaga.txt' "accent, longer" "a name outside ASCII" --password-file pw.txt
printf 'wrong\n' >bad.txt
run add --update p.pst album --password-file bad.txt
[[ $rc -eq 1 ]] && grep -q 'wrong password' err || fail "a refresh with a wrong password: exit $rc: $(cat err)"
cmp -s p.pst p.before && fail "the refresh before the wrong password left no trace (test broken)"

# --- a changed file that cannot be read ---------------------------------------
# Root reads every file: tried as an unprivileged user where there is one.
# Wine keeps its prefix to the user who made it, so this is native only.
as_user=()
if [[ -z $runner ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    as_user=(env)
  elif command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
fi
if ((${#as_user[@]})); then
  mkdir user
  (cd user && make_album)
  chmod 755 "$work"
  [[ $(id -u) -eq 0 ]] && chown -R 65534:65534 user
  (
    cd user || exit 1
    urun() {
      "${as_user[@]}" "$bin" "$@" </dev/null >../out 2>../err
      rc=$?
      echo "$rc" >../rc
    }
    urun create u.pst
    urun add u.pst album
    printf 'changed and locked\n' >album/size.txt
    printf 'changed\n' >album/time.txt
    chmod 000 album/size.txt
    urun add --update --delete-missing u.pst album
  )
  rc=$(cat rc)
  [[ $rc -eq 1 ]] || fail "a refresh with an unreadable changed file: exit $rc: $(cat err)"
  [[ $(wc -l <err) -eq 1 ]] && grep -q '^pictavo: album/size.txt: cannot read it: Permission denied; the old version of "album/size.txt" is kept' err ||
    fail "the unreadable file is named: $(cat err)"
  [[ "$(cat out)" == "u.pst: 0 files added, 1 replaced, 4 unchanged, 0 entries removed, 1 failed" ]] ||
    fail "the summary with a failure: $(cat out)"
  expect_content user/u.pst album/size.txt "short" "the unreadable file's old version"
  expect_content user/u.pst album/time.txt "changed" "the readable file beside it"
  chmod 644 user/album/size.txt
else
  echo "NOTE [update]: no unprivileged user to try an unreadable file as (Wine, or no setpriv)"
fi

if ((failures > 0)); then
  echo "update: $failures failure(s)"
  exit 1
fi
echo "update: all passed"
