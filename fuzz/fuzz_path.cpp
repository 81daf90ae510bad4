// Input: two texts separated by the first zero byte (the second may be
// missing). Over a small fixed directory the first is resolved as a path from
// the root and from a folder, split, and used as a search pattern; both are
// used as names and masks of the wildcard match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/engine/directory/DirPath.h"
#include "storage/engine/directory/TDIRArray.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/files/CodePage.h"

using namespace pictavo;

namespace {
// Entry numbers: 0 Pics, 1 Sub (in Pics), then files.
TDIRArray& Directory() {
  static TDIRArray* table = [] {
    // A double-byte code page, so that paths are also walked by characters.
    auto* t = new TDIRArray(10, 1000, CodePage::Get(932));
    struct Row {
      const char* name;
      int32_t parent;
      uint32_t attributes;
      uint8_t deleted;
    };
    const Row rows[] = {
        {"Pics", -1, kAttrFolder, 0},  {"Sub", 0, kAttrFolder, 0},   {"a.jpg", -1, 0, 0},
        {"B.PNG", -1, kAttrHidden, 0}, {"readme", -1, 0, 0},        {"x.jpg", 0, 0, 0},
        {"y[1].gif", 0, 0, 0},         {"{z}.bmp", 0, kAttrSystem, 0}, {"deep.tif", 1, 0, 0},
        {"gone.jpg", -1, 0, 1},        {"a.jpg", 0, 0, 0},           {"..", 1, 0, 0},
    };
    for (const Row& r : rows) {
      TDIRItem e;
      e.SetName(r.name);
      e.ParentID = r.parent;
      e.Attributes = r.attributes;
      e.Deleted = r.deleted;
      e.FirstMapPageNo = -1;
      t->AddItem(e);
    }
    return t;
  }();
  return *table;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string_view first = all.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  TDIRArray& dir = Directory();

  for (int32_t start : {kDirRoot, 0, 1}) {
    const int32_t n = dir.FindPath(first, start);
    if (n < ResultCode(DirResult::NotInFolder) || n >= dir.ItemCount()) std::abort();
    if (n >= 0 && dir.Item(n).IsDeleted()) std::abort();
  }

  const CodePage* pages[] = {&CodePage::Get(1252), &CodePage::Get(932)};
  for (const CodePage* cp : pages) {
    std::string folderPart, lastName;
    if (SplitPath(first, folderPart, lastName, *cp) && folderPart.size() + lastName.size() > first.size())
      std::abort();
  }

  for (int32_t attr : {0, 0x1E}) {
    TSearchRec rec;
    int32_t r = dir.FindFirst(first, attr, kDirRoot, rec);
    for (int guard = 0; r == 0; ++guard) {
      if (guard > dir.ItemCount()) std::abort();  // a search lists each entry once
      r = dir.FindNext(rec);
    }
    if (r != ResultCode(DirResult::BadPath) && r != ResultCode(DirResult::NoMoreEntries)) std::abort();
    dir.FindClose(rec);
    if (dir.FindNext(rec) == 0) std::abort();
  }

  for (const CodePage* cp : pages)
    for (bool ignoreCase : {false, true}) {
      if (!WildcardMatch(first, "*", ignoreCase, *cp)) std::abort();
      if (!HasWildcard(first) && !WildcardMatch(first, first, ignoreCase, *cp)) std::abort();
      WildcardMatch(first, second, ignoreCase, *cp);
      WildcardMatch(second, first, ignoreCase, *cp);
    }
  return 0;
}
