#include "storage/engine/directory/DirPath.h"

#include <cstdint>
#include <vector>

namespace pictavo {

bool SplitPath(std::string_view path, std::string& folderPart, std::string& lastName) {
  if (path.size() < 2) return false;
  size_t sep = path.size() - 1;  // the final character does not count
  do {
    --sep;
  } while (sep > 0 && !IsPathSeparator(path[sep]));
  if (!IsPathSeparator(path[sep])) return false;
  folderPart = sep == 0 ? std::string("\\") : std::string(path.substr(0, sep));
  std::string_view last = path.substr(sep + 1);
  if (!last.empty() && IsPathSeparator(last.back())) last.remove_suffix(1);
  lastName.assign(last);
  return true;
}

namespace {

bool SameChar(uint8_t n, uint8_t m, bool ignoreCase) {
  if (n == m) return true;
  const int diff = n > m ? n - m : m - n;
  return ignoreCase && diff == 32 && (n & m) >= 0x41;
}

// The mask is read as a matcher that walks name and mask together. Entering
// the matcher (at the start, and after each asterisk) first accepts a rest of
// the mask that is exactly "*.*"; inside the walk only a rest of exactly "*"
// is accepted early. An asterisk tries every start in the rest of the name
// except its very end. Since each mask position depends only on the next one,
// the outcomes for all name positions are computed one mask position at a
// time, from the end of the mask back: name x mask steps and two rows of
// memory, whatever number of asterisks the mask holds.
bool MatchColumns(std::string_view name, std::string_view mask, bool ignoreCase) {
  const size_t n = name.size();
  const size_t m = mask.size();
  // walk[i]: the walk from name position i; enter[i]: the same after the entry
  // check; for the mask position after the one being computed.
  std::vector<uint8_t> walk(n + 1), enter(n + 1), nextWalk(n + 1), nextEnter(n + 1);
  for (size_t j = m + 1; j-- > 0;) {
    const std::string_view rest = mask.substr(j);
    const bool restIsStar = rest == "*";
    const bool restIsStarDotStar = rest == "*.*";
    const bool atEnd = j == m;
    const bool star = !atEnd && mask[j] == '*';
    const bool any = !atEnd && mask[j] == '?';
    const uint8_t c = atEnd ? 0 : static_cast<uint8_t>(mask[j]);
    // suffix[i]: some start k in i .. n-1 matches the mask after this asterisk.
    bool anyLater = false;
    for (size_t i = n + 1; i-- > 0;) {
      bool ok;
      if (restIsStar) {
        ok = true;
      } else if (i == n) {
        ok = atEnd;
      } else if (atEnd) {
        ok = false;
      } else if (star) {
        anyLater = anyLater || nextEnter[i];
        ok = anyLater;
      } else if (any || SameChar(static_cast<uint8_t>(name[i]), c, ignoreCase)) {
        ok = nextWalk[i + 1];
      } else {
        ok = false;
      }
      walk[i] = ok;
      enter[i] = ok || restIsStarDotStar;
    }
    walk.swap(nextWalk);
    enter.swap(nextEnter);
  }
  return nextEnter[0] != 0;
}

}  // namespace

bool WildcardMatch(std::string_view name, std::string_view mask, bool ignoreCase) {
  return MatchColumns(name, mask, ignoreCase);
}

}  // namespace pictavo
