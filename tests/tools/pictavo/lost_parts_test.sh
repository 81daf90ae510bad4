#!/usr/bin/env bash
# Drives the real pictavo binary of one build (pictavo.exe through the Wine
# runner) on split storages that have lost a part, or have one cut short, in
# a temporary folder: what list, cat, extract, add and check give, and the
# part each message names. Also the largest part sizes --part-size takes.
#
# usage: lost_parts_test.sh BINARY [RUNNER]
# Prints a line per failed expectation and exits 1 when there was one.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "lost parts" "$1" "${2:-}"

# A failure is exactly one line "pictavo: ..." on standard error.
expect_fail() { # STATUS LINE WHAT
  [[ $rc -eq $1 ]] || fail "$3: exit $rc instead of $1"
  [[ $(cat err) == "pictavo: $2" ]] || fail "$3: stderr is not \"pictavo: $2\": $(cat err)"
}

# Files of fixed bytes, stored as they are, so that each lies in the same
# pages of the same parts on every run: 16384-byte parts hold a little less
# than four pages each, and nine parts the 33 pages of these six files, with
# the directory in the second part and f.bin reaching into the last.
gen() { # NAME SIZE STEP
  awk -v n="$2" -v s="$3" 'BEGIN { for (i = 0; i < n; i++) printf "%c", 65 + ((i * s + int(i / 7)) % 26) }' >"$1"
}
gen a.bin 20000 3
gen b.bin 20000 5
printf 'hello\n' >c.txt
gen d.bin 12000 7
gen e.bin 7000 11
gen f.bin 24000 13
files=(a.bin b.bin c.txt d.bin e.bin f.bin)
mkdir whole
run create whole/s.pst --part-size 16384 --compression store
expect_ok "create a split storage"
run add whole/s.pst "${files[@]}"
expect_ok "fill it"
[[ -f whole/s.pst8 && ! -e whole/s.pst9 ]] || fail "the storage is not in nine parts: $(ls whole)"

# NAME|DAMAGE (run in the copy)|FILES LOST|WHAT THEIR MESSAGES SAY
cases=(
  "last part missing|rm s.pst8|f.bin|part file \"s.pst8\" is missing"
  "a middle part missing|rm s.pst4|b.bin c.txt d.bin|part file \"s.pst4\" is missing"
  "a middle part cut short|truncate -s 9000 s.pst4|c.txt d.bin|part file \"s.pst4\" is cut short"
  "a middle part of a header only|truncate -s 100 s.pst4|b.bin c.txt d.bin|part file \"s.pst4\" is cut short"
  "a middle part replaced by a foreign file|gen s.pst4 16384 17|b.bin c.txt d.bin|part file \"s.pst4\" is not a part of this storage"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what damage lost message <<<"$entry"
  rm -rf copy && cp -r whole copy && (cd copy && $damage) || fail "$what: no damaged copy"
  cd copy || exit 1
  # The directory is in a part that is there: every entry is listed.
  run list s.pst
  expect_ok "$what: list"
  [[ $(sort out.txt | tr '\n' ' ') == "${files[*]} " ]] || fail "$what: list gives $(tr '\n' ' ' <out.txt)"
  # extract goes on past each file it cannot read and names it.
  run extract s.pst -C x
  [[ $rc -eq 1 ]] || fail "$what: extract exits $rc instead of 1"
  expected=""
  for f in "${files[@]}"; do
    if [[ " $lost " == *" $f "* ]]; then
      expected+="pictavo: $f: cannot extract it: $message"$'\n'
      [[ ! -e x/$f ]] || fail "$what: $f extracted"
      run cat s.pst "$f"
      expect_fail 1 "$f: cannot read it: $message" "$what: cat $f"
    else
      cmp -s "x/$f" "../$f" || fail "$what: $f not extracted as it was"
      run cat s.pst "$f"
      expect_ok "$what: cat $f"
      cmp -s out "../$f" || fail "$what: cat $f gives other bytes"
    fi
  done
  run extract s.pst -C y
  [[ $(sort err) == $(printf '%s' "$expected" | sort) ]] || fail "$what: extract says: $(cat err)"
  # A writer is refused, and nothing is changed.
  part="$(sed -E 's/^part file "([^"]*)".*/\1/' <<<"$message")"
  number=$(( ${part#s.pst} + 1 ))
  state="${message##* is }"
  run add s.pst ../a.bin --name new.bin
  expect_fail 1 "s.pst: part $number ($part) is $state: it can be read, not changed" "$what: add"
  for f in ../whole/s.pst*; do
    [[ ${f##*/} == "$part" ]] || cmp -s "$f" "${f##*/}" || fail "$what: add changed ${f##*/}"
  done
  run check s.pst
  grep -q "^part $number ($part) is $state" out.txt || fail "$what: check says: $(cat out.txt)"
  # It names each file that loses pages with the part, and no other.
  for f in "${files[@]}"; do
    line="^entry [0-9]* \"$f\": [0-9]* of its pages lies* in part $number ($part), which is $state\$"
    if [[ " $lost " == *" $f "* ]]; then
      grep -q "$line" out.txt || fail "$what: check does not name $f: $(cat out.txt)"
    else
      ! grep -q "\"$f\"" out.txt || fail "$what: check names $f, which is whole: $(cat out.txt)"
    fi
  done
  cd .. || exit 1
done

# Storages that cannot be opened name what they lack.
for entry in "s.pst1|s.pst: part 2 (s.pst1) is missing|the directory's part missing" \
  "s.pst|s.pst: No such file or directory|the first part missing"; do
  IFS='|' read -r part message what <<<"$entry"
  rm -rf copy && cp -r whole copy && rm "copy/$part"
  cd copy || exit 1
  run list s.pst
  expect_fail 1 "$message" "$what"
  cd .. || exit 1
done
run create one.pst
run add one.pst c.txt
expect_ok "an unsplit storage"
for size in 100 300 500; do
  head -c $size one.pst >cut.pst
  run list cut.pst
  expect_fail 1 "cut.pst: the file is cut short ($size bytes; a storage's headers take 536)" "a copy cut to $size bytes"
done

# --part-size takes 19 digits: the "no split" size a storage reports, and
# the largest signed 64-bit number; one more is no size.
for size in 9223372036854775806 9223372036854775807; do
  rm -f n.pst*
  run create n.pst --part-size $size
  expect_ok "create --part-size $size"
  run add n.pst a.bin
  run info n.pst
  grep -q "^split  *no$" out.txt || fail "--part-size $size: $(cat out.txt)"
  head -c 16 n.pst | od -An -tx1 | tr -d ' \n' >head.txt
  [[ $size == 9223372036854775806 && $(cat head.txt) == 41414d5648465353feffffffffffff7f ]] ||
    [[ $size == 9223372036854775807 && $(cat head.txt) == 41414d5648465353ffffffffffffff7f ]] ||
    fail "--part-size $size: the part header begins $(cat head.txt)"
done
run create n.pst --part-size 9223372036854775808
[[ $rc -eq 2 ]] && grep -q "is no size" err || fail "--part-size beyond 64 bits: exit $rc: $(cat err)"

finish
