#!/usr/bin/env bash
# Builds the archiver comparison corpus: real photographs (the JPEG and PNG
# wallpapers of plasma-workspace-wallpapers) and plain text from installed
# Debian packages (Vim's help, Perl's modules, package documentation), copied
# flat into one folder under unique names, in a fixed order, up to a size cap.
# Nothing of it is committed; it is rebuilt on demand.
#
# Usage: bench/archivers/make_corpus.sh [DIR]   (default build/bench-native/archivers-corpus)
# CORPUS_TEXT_MB caps the text part (default 80); the photographs go in whole.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DIR="${1:-$ROOT/build/bench-native/archivers-corpus}"
TEXT_CAP=$(( ${CORPUS_TEXT_MB:-80} * 1000000 ))

if [[ -f "$DIR/.complete" ]]; then echo "$DIR"; exit 0; fi
rm -rf "$DIR"
mkdir -p "$DIR"

# A flat name that keeps the source path readable and unique. Stored names
# compare without regard to case, so a name that differs from an earlier one
# only in case is left out.
flat() { local p="${1#/usr/share/}"; echo "${p//\//_}"; }
declare -A seen

photos=$(find /usr/share/wallpapers -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \) | LC_ALL=C sort)
[[ -n "$photos" ]] || { echo "no photographs under /usr/share/wallpapers (install plasma-workspace-wallpapers)" >&2; exit 1; }
while IFS= read -r f; do cp "$f" "$DIR/photo_$(flat "$f")"; done <<<"$photos"

total=0
add_text() {  # file
  local size
  size=$(stat -c %s "$1")
  (( size >= 4096 && total + size <= TEXT_CAP )) || return 0
  grep -Iq . "$1" || return 0   # plain text only
  local name
  name="text_$(flat "$1")"
  [[ -z "${seen[${name,,}]:-}" ]] || return 0
  seen[${name,,}]=1
  cp "$1" "$DIR/$name"
  total=$((total + size))
}
while IFS= read -r f; do add_text "$f"; done < <(
  { find /usr/share/vim -type f -name '*.txt'
    find /usr/share/perl /usr/share/perl5 -type f -name '*.pm' 2>/dev/null
    find /usr/share/doc -type f \( -name '*.txt' -o -name '*.html' -o -name '*.md' -o -name '*.rst' \)
  } | LC_ALL=C sort)

touch "$DIR/.complete"
echo "$DIR"
