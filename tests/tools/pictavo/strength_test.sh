#!/usr/bin/env bash
# pictavo create tells whoever chooses a password at a terminal how long
# guessing it would take, warns when that is short, never refuses, and never
# shows the password; off a terminal (scripts) it says nothing. The terminal
# is a pseudo-terminal from script(1), so this runs natively only.
#
# usage: strength_test.sh BINARY
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" strength "$1"
command -v script >/dev/null || skip "script(1) is not installed"

strength='password strength: \(about [0-9a-z ]*\|less than a second\) to guess at [0-9.]* million guesses a second (one processor core)'
warning='warning: .*: a weak password: anyone who has the storage file can find it in that time'

# Creates STORE with the password PASSWORD (from a file) at a terminal; the
# terminal's text is left in tty.out, with carriage returns removed.
create_at_terminal() { # STORE PASSWORD
  printf '%s\n' "$2" >"$1.pw"
  script -qec "$bin create $1 --password-file $1.pw" /dev/null </dev/null >tty.raw 2>&1
  rc=$?
  tr -d '\r' <tty.raw >tty.out
}

# A weak password and a strong one: the estimate is said for both, the
# warning for the weak one only; both storages are made and open with it.
while IFS='|' read -r store password weak; do
  create_at_terminal "$store" "$password"
  [[ $rc -eq 0 ]] || fail "$store: create exit $rc: $(cat tty.out)"
  grep -q "^pictavo: $store: $strength\$" tty.out || fail "$store: no estimate: $(cat tty.out)"
  if ((weak)); then
    grep -q "^pictavo: $warning" tty.out || fail "$store: a weak password without a warning: $(cat tty.out)"
  else
    grep -q "warning" tty.out && fail "$store: a strong password was warned of: $(cat tty.out)"
  fi
  grep -qF -- "$password" tty.out && fail "$store: the password reached the terminal: $(cat tty.out)"
  "$bin" list "$store" --password-file "$store.pw" </dev/null >/dev/null 2>err ||
    fail "$store: the new storage does not open with its password: $(cat err)"
done <<'CASES'
weak.pvs|dragon1987|1
strong.pvs|correct horse battery staple|0
CASES

# The estimate is in the order of the passwords' strength: a date in days
# or less, four unrelated words in years.
create_at_terminal date.pvs 1987-06-14
grep -q "\(less than a second\|about [0-9]* \(second\|minute\|hour\|day\)s\?\) to guess" tty.out || fail "a date is not guessed in days: $(cat tty.out)"
create_at_terminal words.pvs "correct horse battery staple"
grep -q "about [0-9]* \(thousand \|million \|billion \)\?years to guess" tty.out ||
  fail "four unrelated words are not years of guessing: $(cat tty.out)"

# The storage's own name is one of the first guesses: a password that
# would hold for centuries on its own is weak when it is that name.
create_at_terminal zanthrimoqvelk.pvs "Zanthrimoqvelk7"
grep -q "^pictavo: $warning" tty.out || fail "a password on the storage's name was not warned of: $(cat tty.out)"

# --force over an existing storage chooses a password too.
create_at_terminal weak.pvs dragon1987
grep -q "already exists" tty.out || fail "create over a storage without --force: $(cat tty.out)"
script -qec "$bin create weak.pvs --force --password-file weak.pvs.pw" /dev/null </dev/null >tty.raw 2>&1
tr -d '\r' <tty.raw >tty.out
grep -q "^pictavo: weak.pvs: $strength\$" tty.out && grep -q "^pictavo: $warning" tty.out ||
  fail "create --force: no estimate or warning: $(cat tty.out)"

# Off a terminal nothing is said: scripts that make storages stay quiet.
printf 'dragon1987\n' >quiet.pw
"$bin" create quiet.pvs --password-file quiet.pw </dev/null >out 2>err
[[ $? -eq 0 && ! -s out && ! -s err ]] || fail "create off a terminal said: $(cat out err)"

finish
