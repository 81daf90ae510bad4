// The storage header's geometry, and the reading and ownership of pages that
// every other section goes through.
#include <algorithm>
#include <string>
#include <utility>

#include "storage/check/CheckContext.h"
#include "storage/engine/pages/PageHeader.h"
#include "storage/format/ResultCodes.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/format/StorageFormat.h"

namespace pictavo::check {

namespace {
// The most pages an extent may have: one PFS page (a bit per page) covers a
// whole extent even at the smallest page size.
constexpr int32_t kMaxExtentPages = (kMinPageSize - static_cast<int32_t>(PageHeader::kSize)) * 8;
// 4096 pages at a bit each take 512 bytes, the data area of the smallest page. The assertion stops
// the build if a change to the page or header size moves this limit.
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
  CheckFinding finding;
  finding.Kind = kind;
  finding.Entry = entry;
  finding.Text = text;
  Problem(std::move(finding));
}

// The other Problem overloads end here, so the plain list and the structured findings stay in
// step. Temporaries is empty until CheckEntries fills it; findings made before that, as by the
// directory walk, are not marked temporary.
void CheckContext::Problem(CheckFinding finding) {
  const int32_t entry = finding.Entry;
  finding.Temporary = entry >= 0 && static_cast<size_t>(entry) < Temporaries.size() &&
                      Temporaries[static_cast<size_t>(entry)];
  Problems.push_back(finding.Text);
  Summary.Findings.push_back(std::move(finding));
}

// A page that the files do not hold lies in a lost part's stretch of the
// stream or past the stream's end. Past the end of a split storage it lies
// in the last part, cut short; of a whole file, in no part (-1).
bool CheckContext::PageLost(int32_t pageNo, int64_t& part) const {
  const TSFSHugeFile& stream = *Pf.Container;
  const int64_t from = Pf.PageOffset(pageNo);
  const int64_t to = from + PageSize;
  if (const TSFSHugeFile::PartFault* fault = stream.FaultIn(from, to)) {
    part = static_cast<int64_t>(fault->Part);
    return true;
  }
  // The stream has all the page's bytes, so the failed read is damage and not a loss.
  if (to <= stream.GetSize()) return false;
  part = -1;
  const int64_t last = static_cast<int64_t>(stream.PartCount()) - 1;
  // A page may begin before the end of the stream and run past it, so the part is looked up at the
  // first byte that is not there: with 10000 bytes, a page from 8192 to 12288 is looked up at
  // 10000. One part alone gives last = 0 and leaves part at -1.
  if (last > 0 && stream.PartIndexAt(std::max(from, stream.GetSize())) == last) part = last;
  return true;
}

bool CheckGeometry(CheckContext& c) {
  const StorageHeader& h = c.Pf.Header;
  c.PageSize = h.PageSize();
  c.ExtentPages = h.ExtentPageCount();
  c.FirstManaged = h.FirstManagedPageNo();
  c.FilePages = h.FilePageCount();
  // These bounds come before the arithmetic below, which relies on a positive data size and extent
  // length. A file page count equal to the first managed page passes: such a storage has no
  // managed pages yet.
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
  // The counts must match exactly, not merely suffice. On a mismatch Run returns at once, before
  // LoadBitmaps or a later section uses the geometry.
  if (h.PFSPageCount() != pfsNeeded || h.GAMPageCount() != gamNeeded) {
    c.Problem("storage header: " + Num(c.ExtentCount) + " extents need " + Num(pfsNeeded) + " PFS and " +
              Num(gamNeeded) + " GAM pages, the header counts " + Num(h.PFSPageCount()) + " and " +
              Num(h.GAMPageCount()));
    return false;
  }
  return true;
}

// The result is an index into Owners, which OwnerOf stores for each page. Keep the index and not a
// reference across calls: adding an owner may move the vector's elements.
int32_t CheckContext::NewOwner(std::string name, uint8_t type, int32_t file) {
  Owners.push_back({std::move(name), type, file});
  return static_cast<int32_t>(Owners.size() - 1);
}

bool CheckContext::Own(int64_t page, int32_t owner) {
  // The range is tested on the 64-bit number, before the cast to 32 bits below could turn a wild
  // value into a valid page.
  if (!InFile(page)) {
    Problem(TFindingKind::Damage,
            Owners[owner].Name + " names page " + Num(page) + ", outside the file's pages " + Num(FirstManaged) +
                " to " + Num(FilePages - 1),
            EntryOf(Owners[owner]));
    return false;
  }
  // emplace leaves the first owner in place. A page claimed twice is reported but still returns
  // true, so the caller's walk goes on, and Read then judges the page by its first owner's name
  // and type.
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

// The page must have been claimed through Own first; otherwise at() throws, outside the try below.
// The page enters ReadPages before the outcome is known, so one that fails is in the set as well.
bool CheckContext::Read(PageBuffer& page, int32_t pageNo, int32_t dataSize, bool raw, bool* headerRead) {
  const Owner& owner = Owners[OwnerOf.at(pageNo)];
  ReadPages.insert(pageNo);
  if (headerRead) *headerRead = false;
  bool ok = false;
  try {
    ok = Pf.ReadPage(page, pageNo, dataSize, {}, raw);
  } catch (const std::exception&) {
    // An exception counts as a header that could not be read, so headerRead stays false and the
    // caller does not follow a link from a page that was never filled.
    Pf.LastError = ResultCode(PageResult::HeaderRead);
  }
  if (headerRead) *headerRead = ok || Pf.LastError != ResultCode(PageResult::HeaderRead);
  if (!ok) {
    CheckFinding finding;
    finding.Entry = EntryOf(owner);
    finding.Page = pageNo;
    finding.Text = "page " + Num(pageNo) + " (" + owner.Name + "): " + ReadFailure(Pf.LastError);
    // Only a read that ran short can mean lost bytes. After a checksum or decipher failure the
    // bytes were there, so the finding is not turned into Missing.
    const bool shortRead = Pf.LastError == ResultCode(PageResult::HeaderRead) ||
                           Pf.LastError == ResultCode(PageResult::DataRead);
    if (shortRead && PageLost(pageNo, finding.Part)) {
      finding.Kind = TFindingKind::Missing;
      // Counted only for stored files and a known part; NameLostFiles makes one finding of each
      // count.
      if (owner.File >= 0 && finding.Part >= 0) ++LostPages[{finding.Part, owner.File}];
    }
    Problem(std::move(finding));
    MarkBad(owner);
    return false;
  }
  // A wrong type is reported and marks the file incomplete, yet the result is still true: the
  // contents passed the read and the caller may use them.
  if (page.Header.PageType != owner.PageType) {
    Problem(TFindingKind::Damage,
            "page " + Num(pageNo) + " (" + owner.Name + ") has page type " + Num(page.Header.PageType) +
                " instead of " + Num(owner.PageType),
            EntryOf(owner));
    MarkBad(owner);
  }
  return true;
}

// Clearing Complete keeps CheckCompressedFiles from following the file's block chain through a
// page map with bad pages. Owners with File -1 have nothing to mark.
void CheckContext::MarkBad(const Owner& owner) {
  if (owner.File >= 0) Files[static_cast<size_t>(owner.File)].Complete = false;
}

namespace {
std::string LossWords(TSFSHugeFile::PartLoss loss) {
  switch (loss) {
    case TSFSHugeFile::PartLoss::Missing: return "is missing";
    case TSFSHugeFile::PartLoss::Unreadable: return "cannot be opened";
    case TSFSHugeFile::PartLoss::Foreign: return "is not a part of this storage";
    case TSFSHugeFile::PartLoss::CutShort: return "is cut short";
    case TSFSHugeFile::PartLoss::Unfollowed: return "cannot be found";
  }
  return "is lost";
}
}  // namespace

// Has to run after the sections that read pages, since Read fills LostPages. The map is ordered by
// part, then file, and so are the findings.
void NameLostFiles(CheckContext& c) {
  const TSFSHugeFile& stream = *c.Pf.Container;
  for (const auto& [where, pages] : c.LostPages) {
    const auto [part, file] = where;
    // How the part is lost: its fault, or (past the end of the last part) cut short.
    TSFSHugeFile::PartLoss loss = TSFSHugeFile::PartLoss::CutShort;
    for (const TSFSHugeFile::PartFault& f : stream.Faults())
      if (static_cast<int64_t>(f.Part) == part) loss = f.Loss;
    // A lost part may lie past those the stream has opened and then has no file name of its own;
    // it is described by the last one that is there. The text counts parts from 1, so index 2
    // reads as part 3.
    std::string name;
    if (part < static_cast<int64_t>(stream.PartCount()))
      name = stream.Part(static_cast<size_t>(part)).FileName();
    else if (stream.PartCount() > 0)
      name = "after " + stream.Part(stream.PartCount() - 1).FileName();
    const int32_t entry = c.Files[static_cast<size_t>(file)].Entry;
    CheckFinding finding;
    finding.Kind = TFindingKind::LostFile;
    finding.Entry = entry;
    finding.Part = part;
    finding.Pages = pages;
    finding.Text = c.Label(entry) + ": " + Num(pages) + " of its pages " + (pages == 1 ? "lies" : "lie") +
                   " in part " + Num(part + 1) + " (" + name + "), which " + LossWords(loss);
    c.Problem(std::move(finding));
  }
}

}  // namespace pictavo::check
