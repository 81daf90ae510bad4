// The storage header's geometry, and the reading and ownership of pages that
// every other section goes through.
#include <string>

#include "storage/check/CheckContext.h"
#include "storage/engine/pages/PageHeader.h"
#include "storage/format/ResultCodes.h"
#include "storage/format/StorageFormat.h"

namespace pictavo::check {

namespace {
// The most pages an extent may have: one PFS page (a bit per page) covers a
// whole extent even at the smallest page size.
constexpr int32_t kMaxExtentPages = (kMinPageSize - static_cast<int32_t>(PageHeader::kSize)) * 8;
static_assert(kMaxExtentPages == 4096);

std::string ReadFailure(int32_t code) {
  switch (code) {
    case ResultCode(PageResult::HeaderRead): return "its header lies beyond the end of the file";
    case ResultCode(PageResult::DataRead): return "its data area is cut short by the end of the file";
    case ResultCode(PageResult::Checksum): return "checksum mismatch";
    case ResultCode(PageResult::Decipher): return "cannot be deciphered";
    default: return "cannot be read (code " + Num(code) + ")";
  }
}
}  // namespace

std::string Num(int64_t n) { return std::to_string(n); }

void CheckContext::Problem(TFindingKind kind, const std::string& text, int32_t entry) {
  Problems.push_back(text);
  const bool temporary = entry >= 0 && static_cast<size_t>(entry) < Temporaries.size() &&
                         Temporaries[static_cast<size_t>(entry)];
  Summary.Findings.push_back({kind, entry, temporary, text});
}

bool CheckGeometry(CheckContext& c) {
  const StorageHeader& h = c.Pf.Header;
  c.PageSize = h.PageSize();
  c.ExtentPages = h.ExtentPageCount();
  c.FirstManaged = h.FirstManagedPageNo();
  c.FilePages = h.FilePageCount();
  if (c.PageSize < kMinPageSize || c.PageSize > kMaxPageSize || c.ExtentPages < 1 ||
      c.ExtentPages > kMaxExtentPages || c.FirstManaged < 1 || c.FilePages < c.FirstManaged) {
    c.Problem("storage header: impossible geometry (page size " + Num(c.PageSize) + ", extent page count " +
              Num(c.ExtentPages) + ", first managed page " + Num(c.FirstManaged) + ", file page count " +
              Num(c.FilePages) + ")");
    return false;
  }
  c.DataSize = c.PageSize - static_cast<int32_t>(PageHeader::kSize);
  c.Space = FreeSpaceGeometry::For(c.DataSize, c.ExtentPages);
  c.ExtentCount = static_cast<int32_t>(c.Space.ExtentsIn(c.FilePages, c.FirstManaged));
  const int64_t pfsNeeded = c.Space.PFSPagesFor(c.ExtentCount);
  const int64_t gamNeeded = c.Space.GAMPagesFor(c.ExtentCount);
  if (h.PFSPageCount() != pfsNeeded || h.GAMPageCount() != gamNeeded) {
    c.Problem("storage header: " + Num(c.ExtentCount) + " extents need " + Num(pfsNeeded) + " PFS and " +
              Num(gamNeeded) + " GAM pages, the header counts " + Num(h.PFSPageCount()) + " and " +
              Num(h.GAMPageCount()));
    return false;
  }
  return true;
}

int32_t CheckContext::NewOwner(std::string name, uint8_t type, int32_t file) {
  Owners.push_back({std::move(name), type, file});
  return static_cast<int32_t>(Owners.size() - 1);
}

bool CheckContext::Own(int64_t page, int32_t owner) {
  if (!InFile(page)) {
    Problem(TFindingKind::Damage,
            Owners[owner].Name + " names page " + Num(page) + ", outside the file's pages " + Num(FirstManaged) +
                " to " + Num(FilePages - 1),
            EntryOf(Owners[owner]));
    return false;
  }
  const auto [at, fresh] = OwnerOf.emplace(static_cast<int32_t>(page), owner);
  if (!fresh) {
    // Both owners are named; a leftover temporary entry among them is the one
    // a repair drops.
    const int32_t first = EntryOf(Owners[at->second]);
    const int32_t second = EntryOf(Owners[owner]);
    const bool firstTemporary = first >= 0 && static_cast<size_t>(first) < Temporaries.size() &&
                                Temporaries[static_cast<size_t>(first)];
    Problem(TFindingKind::Damage,
            "page " + Num(page) + " is owned twice: by " + Owners[at->second].Name + " and by " + Owners[owner].Name,
            firstTemporary ? first : second);
  }
  return true;
}

bool CheckContext::Read(PageBuffer& page, int32_t pageNo, int32_t dataSize, bool raw, bool* headerRead) {
  const Owner& owner = Owners[OwnerOf.at(pageNo)];
  ReadPages.insert(pageNo);
  if (headerRead) *headerRead = false;
  bool ok = false;
  try {
    ok = Pf.ReadPage(page, pageNo, dataSize, {}, raw);
  } catch (const std::exception&) {
    Pf.LastError = ResultCode(PageResult::HeaderRead);
  }
  if (headerRead) *headerRead = ok || Pf.LastError != ResultCode(PageResult::HeaderRead);
  if (!ok) {
    Problem(TFindingKind::Damage, "page " + Num(pageNo) + " (" + owner.Name + "): " + ReadFailure(Pf.LastError),
            EntryOf(owner));
    MarkBad(owner);
    return false;
  }
  if (page.Header.PageType != owner.PageType) {
    Problem(TFindingKind::Damage,
            "page " + Num(pageNo) + " (" + owner.Name + ") has page type " + Num(page.Header.PageType) +
                " instead of " + Num(owner.PageType),
            EntryOf(owner));
    MarkBad(owner);
  }
  return true;
}

void CheckContext::MarkBad(const Owner& owner) {
  if (owner.File >= 0) Files[static_cast<size_t>(owner.File)].Complete = false;
}

}  // namespace pictavo::check
