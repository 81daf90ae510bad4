#include "storage/engine/directory/DirPath.h"

#include <cstdint>
#include <vector>

namespace pictavo {

bool SplitPath(std::string_view path, std::string& folderPart, std::string& lastName, const CodePage& codePage) {
  if (path.size() < 2) return false;
  // A separator as the final character does not count.
  const size_t end = codePage.EndsWithSeparator(path) ? path.size() - 1 : path.size();
  const size_t sep = codePage.FindLastSeparator(path, end);
  if (sep == std::string_view::npos) return false;
  folderPart = sep == 0 ? std::string("\\") : std::string(path.substr(0, sep));
  std::string_view last = path.substr(sep + 1);
  if (codePage.EndsWithSeparator(last)) last.remove_suffix(1);
  lastName.assign(last);
  return true;
}

namespace {

// A text cut into its characters: Start[k] is where character k begins;
// Start[count] is the text's length.
struct Chars {
  Chars(std::string_view text, const CodePage& codePage) : Text(text) {
    Start.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); i += codePage.CharLength(text, i)) Start.push_back(i);
    Start.push_back(text.size());
  }
  size_t Count() const { return Start.size() - 1; }
  std::string_view At(size_t k) const { return Text.substr(Start[k], Start[k + 1] - Start[k]); }
  std::string_view Rest(size_t k) const { return Text.substr(Start[k]); }

  std::string_view Text;
  std::vector<size_t> Start;
};

bool SameAscii(uint8_t n, uint8_t m) {
  const int diff = n > m ? n - m : m - n;
  return diff == 32 && (n & m) >= 0x41;
}

bool SameChar(std::string_view n, std::string_view m, bool ignoreCase, const CodePage& codePage) {
  if (n == m) return true;
  if (!ignoreCase) return false;
  if (n.size() == 1 && m.size() == 1) {
    const uint8_t a = static_cast<uint8_t>(n[0]), b = static_cast<uint8_t>(m[0]);
    if (a < 0x80 && b < 0x80) return SameAscii(a, b);
  }
  return codePage.Compare(n, m) == 0;
}

// The mask is read as a matcher that walks name and mask together. Entering
// the matcher (at the start, and after each asterisk) first accepts a rest of
// the mask that is exactly "*.*"; inside the walk only a rest of exactly "*"
// is accepted early. An asterisk tries every start in the rest of the name
// except its very end. Since each mask position depends only on the next one,
// the outcomes for all name positions are computed one mask position at a
// time, from the end of the mask back: name x mask steps and two rows of
// memory, whatever number of asterisks the mask holds. Positions count
// characters, not bytes.
bool MatchColumns(const Chars& name, const Chars& mask, bool ignoreCase, const CodePage& codePage) {
  const size_t n = name.Count();
  const size_t m = mask.Count();
  // walk[i]: the walk from name position i; enter[i]: the same after the entry
  // check; for the mask position after the one being computed.
  std::vector<uint8_t> walk(n + 1), enter(n + 1), nextWalk(n + 1), nextEnter(n + 1);
  for (size_t j = m + 1; j-- > 0;) {
    const std::string_view rest = mask.Rest(j);
    const bool restIsStar = rest == "*";
    const bool restIsStarDotStar = rest == "*.*";
    const bool atEnd = j == m;
    const std::string_view c = atEnd ? std::string_view() : mask.At(j);
    const bool star = c == "*";
    const bool any = c == "?";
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
      } else if (any || SameChar(name.At(i), c, ignoreCase, codePage)) {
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

bool WildcardMatch(std::string_view name, std::string_view mask, bool ignoreCase, const CodePage& codePage) {
  if (mask == "*.*" || mask == "*") return true;  // the usual listing masks, without cutting the name up
  return MatchColumns(Chars(name, codePage), Chars(mask, codePage), ignoreCase, codePage);
}

}  // namespace pictavo
