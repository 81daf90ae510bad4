/*
 * Recognises temporary entries by the form of their name and by their flags, and deletes those
 * that can be removed without touching another entry. The removal first goes through the whole
 * directory, counting how many live entries start at each map page and collecting the candidates,
 * and only then deletes by path. What it cannot delete is reported with the reason. The check uses
 * the same recognition to mark its findings.
 */
#include "storage/check/Leftovers.h"

#include <map>

#include "common/Error.h"
#include "storage/filesystem/FileSystemInternals.h"

namespace pictavo {

namespace {
constexpr std::string_view kPrefix = "~pictavo-new-";
constexpr std::string_view kSuffix = ".tmp";

// The entry's path from the root, or empty when its parents do not lead there.
std::string PathOf(TSingleFileSystem& fs, int32_t entryNo) {
  std::string path;
  for (int32_t n = entryNo, steps = 0; n != kDirRoot; ++steps) {
    // More steps than entries means the parents form a loop.
    if (n < 0 || n >= fs.EntryCount() || steps > fs.EntryCount()) return {};
    const EntryDetails e = fs.EntryInfo(n);
    if (e.Deleted) return {};
    path = "\\" + e.Name + path;
    n = e.ParentNo;
  }
  return path;
}
}  // namespace

bool IsTemporaryEntryName(std::string_view name) {
  // The <= asks for at least one digit: 13 characters of prefix and 4 of suffix make 17, so
  // "~pictavo-new-7.tmp" with 18 passes and "~pictavo-new-.tmp" does not.
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view number = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (number.size() > 10) return false;
  for (char ch : number)
    if (ch < '0' || ch > '9') return false;
  return true;
}

bool IsLeftoverTemporary(const TDIRItem& entry) {
  return !entry.IsDeleted() && (entry.Attributes & kAttrFolder) == 0 && entry.NoOpen == 0 &&
         IsTemporaryEntryName(entry.Name());
}

LeftoverReport RemoveLeftoverTemporaries(TSingleFileSystem& fs) {
  LeftoverReport report;
  // Counted before anything is deleted and not lowered afterwards, so two temporary entries that
  // share a map are both kept.
  std::map<int32_t, int32_t> mapStarts;  // first map page -> live entries starting there
  std::vector<int32_t> found;
  for (int32_t n = 0; n < fs.EntryCount(); ++n) {
    const EntryDetails e = fs.EntryInfo(n);
    if (e.Deleted) continue;
    const TDIRItem item = FileSystemInternals::Directory(fs).ReadItem(n);
    if (item.FirstMapPageNo != -1) ++mapStarts[item.FirstMapPageNo];
    if (IsLeftoverTemporary(item)) found.push_back(n);
  }
  for (int32_t n : found) {
    const TDIRItem item = FileSystemInternals::Directory(fs).ReadItem(n);
    const std::string path = PathOf(fs, n);
    const std::string shown = path.empty() ? std::string(item.Name()) : path.substr(1);
    if (path.empty()) {
      report.Kept.push_back(QuotedName(shown) + " (its folders do not lead to the root)");
    } else if (item.FirstMapPageNo != -1 && mapStarts[item.FirstMapPageNo] > 1) {
      report.Kept.push_back(QuotedName(shown) + " (its pages are shared with another entry)");
    } else {
      // A failure, thrown or returned, leaves removed false, and the loop goes on to the next
      // entry.
      bool removed = false;
      try {
        removed = fs.DeleteFile(path);
      } catch (const std::exception&) {
      }
      if (removed)
        report.Removed.push_back(shown);
      else
        report.Kept.push_back(QuotedName(shown) + " (it could not be removed)");
    }
  }
  return report;
}

}  // namespace pictavo
