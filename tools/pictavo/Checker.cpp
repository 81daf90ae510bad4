// Invariants the checker relies on: nothing read from the file sizes an
// allocation or a loop before it is bounded by the file itself (page numbers
// by FilePageCount and the container's length, chains by a seen-set, counts
// by what the pages can hold).
#include "tools/pictavo/Checker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/freespace/FreeSpaceGeometry.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/StreamHeader.h"
#include "storage/format/ResultCodes.h"
#include "storage/format/StorageFormat.h"
#include "tools/pictavo/ProgressBar.h"

namespace pictavo::tool {

namespace {
// Walks a storage's structures page by page and gathers every inconsistency as a line of text
// instead of stopping at the first. Checker::Run fixes the order, because each stage feeds the
// next: geometry places the bitmaps, the directory yields entries, the entries yield page maps,
// and those maps claim data pages. The walks claim pages through Own in one page-to-owner table,
// which the later stages compare with the free-space bitmaps. A read failure or wrong page type
// also marks the stored file concerned, so that its compressed blocks are not followed through bad
// pages. CheckStorage builds one Checker for each call and returns its list.
std::string Num(int64_t n) { return std::to_string(n); }

std::string ReadFailure(int32_t code) {
  switch (code) {
    case peHeaderRead: return "its header lies beyond the end of the file";
    case peDataRead: return "its data area is cut short by the end of the file";
    case peChecksum: return "checksum mismatch";
    case peDecipher: return "cannot be deciphered";
    default: return "cannot be read (code " + Num(code) + ")";
  }
}

// Who owns a page, and the page type its pages must carry.
struct Owner {
  std::string Name;
  uint8_t PageType;
  // MarkBad uses this to find the stored file that a damaged page spoils; with -1 there is no file
  // to mark.
  int32_t File;  // index into the stored files, -1 for the storage's own structures
};

// One stored file's page map as walked.
struct StoredFile {
  // Index into FEntries, which is also the entry's number.
  int32_t Entry;
  std::string Name;
  // Data page numbers in file order, so that element k holds the bytes from k times the page data
  // size on. StoredBytes depends on this, which is why a list with a skipped entry goes with
  // Complete set to false.
  std::vector<int32_t> Pages;
  // Cleared by a broken map, by a map entry outside the file, or by a page that fails its checksum
  // or type. CompressedFiles follows the block chain only while it is still true.
  bool Complete = true;
};

class Checker {
public:
  Checker(TPageFileManager& pageFile, bool progress, CheckSummary& summary, const std::string& filePassword)
      : FPf(pageFile), FProgress(progress), FSummary(summary), FFilePassword(filePassword) {}

  std::vector<std::string> Run() {
    // Without a plausible geometry neither bitmap positions nor page bounds can be computed, so
    // nothing else is attempted.
    if (!Geometry()) return FProblems;
    Bitmaps();
    Directory();
    Entries();
    // Has to follow the walks that claim pages and come before CompressedFiles, since the data
    // pages are first read here and a bad one clears its file's Complete.
    OwnedPages();
    Extents();
    Leaks();
    CompressedFiles();
    return FProblems;
  }

private:
  void Problem(const std::string& text) { FProblems.push_back(text); }

  // --- geometry -----------------------------------------------------------
  bool Geometry() {
    const StorageHeader& h = FPf.Header;
    FPageSize = h.PageSize();
    FExtentPages = h.ExtentPageCount();
    FFirstManaged = h.FirstManagedPageNo();
    FFilePages = h.FilePageCount();
    // These bounds protect the divisions and products below: the extent page count is a divisor,
    // and the page count less the first managed page must not be negative.
    if (FPageSize < kMinPageSize || FPageSize > kMaxPageSize || FExtentPages < 1 || FExtentPages > 4096 ||
        FFirstManaged < 1 || FFilePages < FFirstManaged) {
      Problem("storage header: impossible geometry (page size " + Num(FPageSize) + ", extent page count " +
              Num(FExtentPages) + ", first managed page " + Num(FFirstManaged) + ", file page count " +
              Num(FFilePages) + ")");
      return false;
    }
    FDataSize = FPageSize - static_cast<int32_t>(PageHeader::kSize);
    FSpace = FreeSpaceGeometry::For(FDataSize, FExtentPages);
    // Only whole extents count. With first managed page 1, 8 pages to an extent and 100 pages in
    // the file, 99 / 8 gives 12 extents, and the last 3 pages belong to none.
    FExtentCount = (FFilePages - FFirstManaged) / FExtentPages;
    const int64_t pfsNeeded = FSpace.PFSPagesFor(FExtentCount);
    const int64_t gamNeeded = FSpace.GAMPagesFor(FExtentCount);
    // Bitmaps() loops over the header's counts, so they must equal what the extent count calls for
    // before any bitmap page is located. A mismatch ends the check.
    if (h.PFSPageCount() != pfsNeeded || h.GAMPageCount() != gamNeeded) {
      Problem("storage header: " + Num(FExtentCount) + " extents need " + Num(pfsNeeded) + " PFS and " +
              Num(gamNeeded) + " GAM pages, the header counts " + Num(h.PFSPageCount()) + " and " +
              Num(h.GAMPageCount()));
      return false;
    }
    return true;
  }

  // --- ownership and page reads --------------------------------------------
  int32_t NewOwner(std::string name, uint8_t type, int32_t file = -1) {
    // Owners are only ever appended, so the index returned stays valid in FOwnerOf for the whole
    // run.
    FOwners.push_back({std::move(name), type, file});
    return static_cast<int32_t>(FOwners.size() - 1);
  }

  bool InFile(int64_t page) const { return page >= FFirstManaged && page < FFilePages; }

  // False when the page is outside the file's pages (reported).
  bool Own(int64_t page, int32_t owner) {
    if (!InFile(page)) {
      Problem(FOwners[owner].Name + " names page " + Num(page) + ", outside the file's pages " + Num(FFirstManaged) +
              " to " + Num(FFilePages - 1));
      return false;
    }
    // emplace leaves the first owner in place when a page is claimed again. The clash is reported,
    // yet the result is still true: the page exists, and the second claimant may go on using it.
    const auto [at, fresh] = FOwnerOf.emplace(static_cast<int32_t>(page), owner);
    if (!fresh)
      Problem("page " + Num(page) + " is owned twice: by " + FOwners[at->second].Name + " and by " +
              FOwners[owner].Name);
    return true;
  }

  // Reads a page and checks its checksum and type; a failure is reported.
  // headerRead tells whether at least the page header could be read.
  bool Read(TPage& page, int32_t pageNo, int32_t dataSize, bool raw, bool* headerRead = nullptr) {
    // at() throws for a page nobody has claimed, so a successful Own must come before Read. The
    // expected type is that of the first owner.
    const Owner& owner = FOwners[FOwnerOf.at(pageNo)];
    FRead.insert(pageNo);
    if (headerRead) *headerRead = false;
    bool ok = false;
    try {
      ok = FPf.ReadPage(page, pageNo, dataSize, {}, raw);
    } catch (const std::exception&) {
      // An exception is treated as a header that could not be read, so that one bad page does not
      // end the check and the caller does not rely on the page's next-page number.
      FPf.LastError = peHeaderRead;
    }
    if (headerRead) *headerRead = ok || FPf.LastError != peHeaderRead;
    if (!ok) {
      Problem("page " + Num(pageNo) + " (" + owner.Name + "): " + ReadFailure(FPf.LastError));
      MarkBad(owner);
      return false;
    }
    // A wrong type is reported and spoils the file, but the result stays true, so a chain can
    // still be followed through this page.
    if (page.Header.PageType != owner.PageType) {
      Problem("page " + Num(pageNo) + " (" + owner.Name + ") has page type " + Num(page.Header.PageType) +
              " instead of " + Num(owner.PageType));
      MarkBad(owner);
    }
    return true;
  }

  void MarkBad(const Owner& owner) {
    if (owner.File >= 0) FFiles[static_cast<size_t>(owner.File)].Complete = false;
  }

  // --- free-space bitmaps ---------------------------------------------------
  void Bitmaps() {
    const int32_t pfsOwner = NewOwner("the PFS bitmap", ptPFS);
    const int32_t gamOwner = NewOwner("the GAM bitmap", ptGAM);
    const int32_t sgamOwner = NewOwner("the SGAM bitmap", ptSGAM);
    // Pages are loaded in ascending k and appended, which makes a bit's position in the vector its
    // position in the whole bitmap.
    for (int32_t k = 0; k < FPf.Header.PFSPageCount(); ++k)
      LoadBitmap(FSpace.PFSPageNo(k), pfsOwner, FSpace.PFSPageBytes, FPFS);
    for (int32_t k = 0; k < FPf.Header.GAMPageCount(); ++k) {
      LoadBitmap(FSpace.GAMPageNo(k), gamOwner, FSpace.GAMPageBytes, FGAM);
      LoadBitmap(FSpace.SGAMPageNo(k), sgamOwner, FSpace.GAMPageBytes, FSGAM);
    }
  }

  void LoadBitmap(int64_t pageNo, int32_t owner, int32_t bytes, std::vector<uint8_t>& bits) {
    TPage page;
    FPf.AllocPageBuffer(page);
    if (!Own(pageNo, owner) || !Read(page, static_cast<int32_t>(pageNo), bytes, true)) {
      // One unreadable bitmap page switches off the checks that compare against the bitmaps, which
      // would otherwise report differences that come only from the missing bits.
      FBitmapsOk = false;
      // Zeros stand in for the page, so that bits of later bitmap pages keep their positions.
      bits.resize(bits.size() + static_cast<size_t>(bytes), 0);
      return;
    }
    bits.insert(bits.end(), page.pData, page.pData + bytes);
  }

  // Bits are numbered from the lowest of each byte: i = 13 is bit 5 of byte 1. A position past the
  // loaded bytes yields beyond, so the caller chooses what a missing bit means.
  static bool Bit(const std::vector<uint8_t>& bits, int64_t i, bool beyond) {
    const auto byte = static_cast<size_t>(i / 8);
    return byte < bits.size() ? ((bits[byte] >> (i % 8)) & 1) != 0 : beyond;
  }
  // Bit 0 of the PFS bitmap stands for the first managed page, and a set bit means free.
  bool PageFree(int64_t page) const { return Bit(FPFS, page - FFirstManaged, true); }

  // --- directory ------------------------------------------------------------
  void Directory() {
    const StorageHeader& h = FPf.Header;
    const int32_t perPage = FDataSize / static_cast<int32_t>(TDIRItem::kSize);
    const int32_t pages = h.DirPageCount();
    const int32_t items = h.DirItemCount();
    // The entries must need exactly this many pages. With 10 entries to a page and 3 pages, 21 to
    // 30 are accepted; 20 would fit in 2 pages and is reported, as is 31.
    if (pages < 0 || items < 0 || static_cast<int64_t>(items) > static_cast<int64_t>(pages) * perPage ||
        (pages > 0 && items <= static_cast<int64_t>(pages - 1) * perPage)) {
      Problem("storage header: " + Num(items) + " directory entries do not fit " + Num(pages) + " directory pages");
      FComplete = false;
      // A merely inconsistent entry count still lets the chain be walked; only a page count that
      // is negative or larger than the file makes the walk pointless.
      if (pages < 0 || pages > FFilePages) return;
    }
    // The claimed count is held to what the pages can carry, so the allocation is bounded even
    // when the header is wrong.
    FEntries.assign(static_cast<size_t>(std::clamp<int64_t>(items, 0, static_cast<int64_t>(pages) * perPage)), {});
    // Slots start as unknown, so an entry on an unreadable page is not mistaken for a decoded one;
    // Live tests this first.
    FKnown.assign(FEntries.size(), false);
    const int32_t owner = NewOwner("the directory", ptDirectory);
    std::unordered_set<int32_t> seen;
    int32_t pageNo = h.DirFirstPageNo();
    for (int32_t i = 0; i < pages; ++i) {
      if (!seen.insert(pageNo).second) {
        Problem("the directory chain comes back to page " + Num(pageNo));
        FComplete = false;
        return;
      }
      if (!Own(pageNo, owner)) {
        FComplete = false;
        return;
      }
      TPage page;
      FPf.AllocPageBuffer(page);
      bool headerRead = false;
      // Read without raw, unlike the bitmap and map pages, because the entries themselves are
      // decoded from the data.
      if (Read(page, pageNo, perPage * static_cast<int32_t>(TDIRItem::kSize), false, &headerRead))
        TakeEntries(page.pData, i * perPage, perPage);
      else
        FComplete = false;
      // A page whose data is damaged but whose header was read still supplies the next page
      // number, so the walk loses only that page's entries. Without a header there is nothing to
      // follow.
      if (!headerRead) return;
      if (i == pages - 1 && page.Header.NextPageNo != -1)
        Problem("the last directory page " + Num(pageNo) + " does not end the chain (next page " +
                Num(page.Header.NextPageNo) + ")");
      pageNo = page.Header.NextPageNo;
    }
  }

  void TakeEntries(const uint8_t* data, int32_t first, int32_t count) {
    // The last page usually has more slots than entries remain, so the copy stops at the end of
    // FEntries as well as at count.
    for (int32_t s = 0; s < count && static_cast<size_t>(first + s) < FEntries.size(); ++s) {
      FEntries[static_cast<size_t>(first + s)] = TDIRItem::Decode(data + static_cast<size_t>(s) * TDIRItem::kSize);
      FKnown[static_cast<size_t>(first + s)] = true;
    }
  }

  // --- entries --------------------------------------------------------------
  bool Live(int64_t n) const {
    return n >= 0 && n < static_cast<int64_t>(FEntries.size()) && FKnown[static_cast<size_t>(n)] &&
           !FEntries[static_cast<size_t>(n)].IsDeleted();
  }

  std::string Label(int32_t n) const {
    return "entry " + Num(n) + " " + QuotedName(std::string(FEntries[static_cast<size_t>(n)].Name()));
  }

  void Entries() {
    std::set<std::pair<int32_t, std::string>> names;
    for (int32_t n = 0; n < static_cast<int32_t>(FEntries.size()); ++n) {
      if (!Live(n)) continue;
      const TDIRItem& e = FEntries[static_cast<size_t>(n)];
      const std::string name(e.Name());
      if (name.empty() || name.find_first_of("\\/") != std::string::npos) Problem(Label(n) + ": invalid name");
      Parent(n);
      // Names are compared by their NameKey within one parent, so two spellings that give the same
      // key count as duplicates.
      if (!names.emplace(e.ParentID, NameKey(name)).second)
        Problem(Label(n) + ": another entry of its folder has the same name");
      if (e.Size < 0) Problem(Label(n) + ": negative size " + Num(e.Size));
      if ((e.Attributes & kAttrFolder) != 0) {
        ++FSummary.Folders;
        if (e.FirstMapPageNo != -1) Problem(Label(n) + ": a folder that owns pages");
        continue;
      }
      ++FSummary.Files;
      if (e.Size > 0 && e.FirstMapPageNo == -1) Problem(Label(n) + ": " + Num(e.Size) + " bytes but no pages");
      if (e.FirstMapPageNo != -1) PageMap(n);
    }
  }

  void Parent(int32_t n) {
    const int32_t parent = FEntries[static_cast<size_t>(n)].ParentID;
    // A parent of -1 is the root, which has no entry of its own to look up.
    if (parent == -1) return;
    if (!Live(parent) || (FEntries[static_cast<size_t>(parent)].Attributes & kAttrFolder) == 0) {
      Problem(Label(n) + ": its parent " + Num(parent) + " is not a folder");
      return;
    }
    int32_t up = parent;
    for (size_t steps = 0; up != -1; ++steps) {
      // A chain without repeats has at most as many steps as there are entries, so going past that
      // proves a loop. With 2 entries that are each other's parent, the fourth pass has steps = 3
      // > 2 and reports it.
      if (!Live(up) || steps > FEntries.size()) {
        Problem(Label(n) + ": its folders do not lead to the root");
        return;
      }
      up = FEntries[static_cast<size_t>(up)].ParentID;
    }
  }

  // --- page maps ------------------------------------------------------------
  void PageMap(int32_t n) {
    const TDIRItem& e = FEntries[static_cast<size_t>(n)];
    const int32_t perMap = FDataSize / kPageMapEntrySize;
    // Rounds up to whole pages: with 4000 data bytes to a page, 8001 bytes give 12000 / 4000 = 3.
    const int64_t need = (e.Size + FDataSize - 1) / FDataSize;
    // This bounds both loops below by the storage's own page count. The file gets no StoredFile,
    // so its blocks are not checked either, and the cleared FComplete keeps its pages from being
    // listed as unowned.
    if (need > FFilePages) {
      Problem(Label(n) + ": " + Num(e.Size) + " bytes need more pages than the storage has");
      FComplete = false;
      return;
    }
    const int32_t file = static_cast<int32_t>(FFiles.size());
    FFiles.push_back({n, std::string(e.Name()), {}, true});
    // The map and its data get separate owners because their page types differ, but both carry the
    // same file index, so damage to either marks the same file.
    const int32_t mapOwner = NewOwner("the page map of " + Label(n), ptPageMap, file);
    const int32_t dataOwner = NewOwner("the data of " + Label(n), ptUserData, file);
    const int64_t mapPages = (need + perMap - 1) / perMap;
    std::unordered_set<int32_t> seen;
    int32_t pageNo = e.FirstMapPageNo;
    // A file that needs no map page may still name one. Claiming it keeps Leaks from reporting it,
    // and OwnedPages reads it later.
    if (mapPages == 0) Own(pageNo, mapOwner);
    for (int64_t k = 0; k < mapPages; ++k) {
      if (pageNo == -1 || !seen.insert(pageNo).second || !Own(pageNo, mapOwner)) {
        Problem("the page map of " + Label(n) + " ends after " + Num(k) + " of " + Num(mapPages) + " pages");
        return Incomplete(file);
      }
      TPage page;
      FPf.AllocPageBuffer(page);
      if (!Read(page, pageNo, -1, true)) return Incomplete(file);
      // The last map page is only partly used: with 1000 entries to a page and 1500 data pages
      // needed, the second one contributes min(1000, 500) = 500.
      const int64_t entries = std::min<int64_t>(perMap, need - k * perMap);
      for (int64_t j = 0; j < entries; ++j) {
        const int32_t data = GetPageMapEntry(page.pData, j);
        // A bad entry is left out and shifts the ones after it, hence the cleared Complete.
        // FComplete stays as it is, because the map itself is still walked to its end.
        if (Own(data, dataOwner)) FFiles[static_cast<size_t>(file)].Pages.push_back(data);
        else FFiles[static_cast<size_t>(file)].Complete = false;
      }
      if (k == mapPages - 1 && page.Header.NextPageNo != -1)
        Problem("the page map of " + Label(n) + " goes on past its last page (next page " +
                Num(page.Header.NextPageNo) + ")");
      pageNo = page.Header.NextPageNo;
    }
  }

  void Incomplete(int32_t file) {
    // Complete concerns this file's blocks, FComplete the search for unowned pages across the
    // storage; a map cut short makes both unreliable.
    FFiles[static_cast<size_t>(file)].Complete = false;
    FComplete = false;
  }

  // --- pages in use ---------------------------------------------------------
  void OwnedPages() {
    std::vector<int32_t> pages;
    pages.reserve(FOwnerOf.size());
    for (const auto& [page, owner] : FOwnerOf) pages.push_back(page);
    // The table has no order of its own; sorting reads the file in ascending order and gives the
    // problems a stable sequence.
    std::sort(pages.begin(), pages.end());
    FSummary.PagesInUse = static_cast<int64_t>(pages.size());
    ProgressBar bar("checking pages", FProgress);
    TPage page;
    FPf.AllocPageBuffer(page);
    for (size_t i = 0; i < pages.size(); ++i) {
      const int32_t p = pages[i];
      // Pages already read during the walks were checked and reported then; reading them again
      // would repeat their problems. Those left are mainly data pages, read as stored.
      if (FRead.count(p) == 0) Read(page, p, -1, true);
      if (FBitmapsOk && PageFree(p))
        Problem("page " + Num(p) + " (" + FOwners[FOwnerOf.at(p)].Name + ") is marked free in the PFS bitmap");
      bar.Update(static_cast<double>(i + 1) / static_cast<double>(pages.size()));
    }
  }

  // --- extents --------------------------------------------------------------
  void Extents() {
    if (!FBitmapsOk) return;
    for (int32_t e = 0; e < FExtentCount; ++e) {
      int32_t used = 0;
      for (int32_t s = 0; s < FExtentPages; ++s)
        used += PageFree(FFirstManaged + static_cast<int64_t>(e) * FExtentPages + s) ? 0 : 1;
      // Missing bits count as free in GAM and clear in SGAM, the same state that BeyondLastExtent
      // expects of extents to come.
      const bool gam = Bit(FGAM, e, true), sgam = Bit(FSGAM, e, false);
      const std::string label = "extent " + Num(e) + " (pages " + Num(FFirstManaged + int64_t{e} * FExtentPages) +
                                " to " + Num(FFirstManaged + int64_t{e + 1} * FExtentPages - 1) + ")";
      // With 8 pages to an extent, 3 in use may go with SGAM set or clear but never with GAM set;
      // 8 in use require both clear; none in use requires GAM set and SGAM clear. At most one
      // problem is reported for an extent.
      if (gam && sgam) Problem(label + " is marked both free (GAM) and mixed (SGAM)");
      else if (gam && used > 0) Problem(label + " is marked free in the GAM bitmap but has " + Num(used) + " pages in use");
      else if (sgam && used == FExtentPages) Problem(label + " is marked mixed in the SGAM bitmap but has no free page");
      else if (!gam && used == 0) Problem(label + " has no page in use but is not marked free in the GAM bitmap");
    }
    BeyondLastExtent();
  }

  // Bits past the last extent describe extents to come: PFS and GAM free,
  // SGAM clear. Growing the file trusts them.
  void BeyondLastExtent() {
    for (int64_t r = int64_t{FExtentCount} * FExtentPages; r < static_cast<int64_t>(FPFS.size()) * 8; ++r)
      if (!Bit(FPFS, r, true)) return Problem("PFS bitmap: page " + Num(FFirstManaged + r) + " past the last extent is marked used");
    for (int64_t e = FExtentCount; e < static_cast<int64_t>(FGAM.size()) * 8; ++e)
      if (!Bit(FGAM, e, true) || Bit(FSGAM, e, false))
        return Problem("GAM/SGAM bitmaps: extent " + Num(e) + " past the last extent is not marked free");
  }

  // Used pages that nothing owns, reported as runs. Only meaningful when every
  // structure could be walked to its end.
  void Leaks() {
    if (!FComplete || !FBitmapsOk) return;
    const int64_t last = FFirstManaged + int64_t{FExtentCount} * FExtentPages;
    for (int64_t p = FFirstManaged; p < last; ++p) {
      if (PageFree(p) || FOwnerOf.count(static_cast<int32_t>(p)) != 0) continue;
      int64_t end = p;
      while (end + 1 < last && !PageFree(end + 1) && FOwnerOf.count(static_cast<int32_t>(end + 1)) == 0) ++end;
      // Each page of the run goes into the summary, but the run makes one problem: pages 5, 6 and
      // 7 add three numbers and one line.
      for (int64_t q = p; q <= end; ++q) FSummary.UnownedPages.push_back(static_cast<int32_t>(q));
      ++FSummary.UnownedProblems;
      Problem(end == p ? "page " + Num(p) + " is marked used but nothing owns it"
                       : "pages " + Num(p) + " to " + Num(end) + " are marked used but nothing owns them");
      // Continues behind the run, so that its pages are not reported a second time.
      p = end;
    }
  }

  // --- compressed stored files ---------------------------------------------
  void CompressedFiles() {
    ProgressBar bar("checking blocks", FProgress);
    for (size_t i = 0; i < FFiles.size(); ++i) {
      const StoredFile& f = FFiles[i];
      const TDIRItem& e = FEntries[static_cast<size_t>(f.Entry)];
      if (e.HasPassword != 0) {
        std::string key;
        if (FileKey(e, key)) {
          if (f.Complete) BlockChain(f, e.Size, key);
        } else {
          ++FSummary.FilesWithOwnPassword;
        }
        // Wiped on both outcomes, because FileKey can return false after the password record has
        // already been opened into key.
        SecureWipe(key);
      } else if (f.Complete) {
        BlockChain(f, e.Size, {});
      }
      bar.Update(static_cast<double>(i + 1) / static_cast<double>(FFiles.size()));
    }
  }

  // The page key of an entry with its own password, when the file password
  // given opens it. Where the entry has no key check the record's checksum
  // decides alone; a wrong key then shows as damaged blocks.
  bool FileKey(const TDIRItem& e, std::string& key) const {
    if (FFilePassword.empty() || !CheckPasswordRecord(e.PasswordRecord.data(), FFilePassword, key)) return false;
    return !HasKeyCheck(e.KeyCheck()) || KeyCheckMatches(e.KeyCheck(), key);
  }

  // The stored bytes of one file, page by page through its map; key: the
  // file's own page key, empty for the storage's.
  class StoredBytes {
  public:
    // Keeps references to the page list and the key, so both must outlive the object.
    StoredBytes(TPageFileManager& pf, const std::vector<int32_t>& pages, const std::string& key)
        : FPf(pf), FPages(pages), FKey(key) {
      FPf.AllocPageBuffer(FPage);
    }
    // Splits a request at page boundaries. With 4000 data bytes to a page, 20 bytes at offset 3990
    // come as 10 from the end of page 0 and 10 from the start of page 1. A page past the list
    // gives false, and part of out may already be written.
    bool Read(int64_t offset, int64_t count, uint8_t* out) {
      const int32_t size = FPf.PageDataSize();
      while (count > 0) {
        const int64_t index = offset / size;
        if (index >= static_cast<int64_t>(FPages.size())) return false;
        if (index != FLoaded) {
          // Forgotten before the read, so that a failed one does not leave a half-filled buffer
          // counting as the page loaded before.
          FLoaded = -1;
          if (!FPf.ReadPage(FPage, FPages[static_cast<size_t>(index)], -1, FKey)) return false;
          FLoaded = index;
        }
        const int64_t within = offset % size;
        const int64_t n = std::min<int64_t>(size - within, count);
        std::memcpy(out, FPage.pData + within, static_cast<size_t>(n));
        out += n;
        offset += n;
        count -= n;
      }
      return true;
    }

  private:
    TPageFileManager& FPf;
    const std::vector<int32_t>& FPages;
    const std::string& FKey;
    TPage FPage;
    // Index of the page now in FPage, -1 for none; consecutive small reads from one page then cost
    // a single page read.
    int64_t FLoaded = -1;
  };

  void BlockChain(const StoredFile& f, int64_t size, const std::string& key) {
    // A file too short for a stream header cannot be a compressed one, which is no problem in
    // itself.
    if (size < static_cast<int64_t>(StreamHeader::kSize)) return;
    StoredBytes bytes(FPf, f.Pages, key);
    StreamHeader header;
    const std::string label = "stored file " + QuotedName(f.Name) + " (entry " + Num(f.Entry) + ")";
    if (!bytes.Read(0, StreamHeader::kSize, header.bytes.data()))
      return Problem(label + ": its first bytes cannot be read");
    // Plain files end here without being counted, as do streams that carry the signature but
    // compression type 0.
    if (!header.HasSignature() || header.CompressionType() == 0) return;
    ++FSummary.CompressedFiles;
    const int32_t blockSize = header.BlockSize();
    const int32_t count = header.BlockCount();
    const int64_t first = int64_t{StreamHeader::kSize} + header.HeaderExtension();
    if (blockSize <= 0 || blockSize > kMaxBlockSize) return Problem(label + ": block size " + Num(blockSize));
    if (header.HeaderExtension() < 0 || first > size)
      return Problem(label + ": header extension " + Num(header.HeaderExtension()));
    // Each block needs at least its own record, so the space behind the header limits the count:
    // 100 blocks with less than 100 record sizes left are refused before the loop starts.
    if (count < 0 || count > (size - first) / static_cast<int64_t>(BlockHeader::kSize))
      return Problem(label + ": " + Num(count) + " blocks cannot fit in " + Num(size) + " bytes");
    int64_t offset = first;
    for (int32_t i = 0; i < count; ++i) {
      if (!Block(bytes, header, label, i, offset, size)) return;
      ++FSummary.Blocks;
    }
  }

  // Checks block i at offset and moves offset to the next record; false when
  // the chain cannot be followed further.
  bool Block(StoredBytes& bytes, const StreamHeader& header, const std::string& label, int32_t i, int64_t& offset,
             int64_t size) {
    const std::string where = label + ", block " + Num(i) + " at offset " + Num(offset);
    BlockHeader record;
    if (offset + static_cast<int64_t>(BlockHeader::kSize) > size) {
      Problem(where + ": the record lies beyond the end of the file");
      return false;
    }
    if (!bytes.Read(offset, BlockHeader::kSize, record.bytes.data())) {
      Problem(where + ": the record cannot be read");
      return false;
    }
    const TSFSBlockRecord r = record.Decode();
    const int64_t dataEnd = offset + static_cast<int64_t>(BlockHeader::kSize) + r.PackedSize;
    const bool last = i == header.BlockCount() - 1;
    // Must come before Contents, which allocates PackedSize bytes; here the size is known to be
    // non-negative and to end within the file.
    if (r.PackedSize < 0 || dataEnd > size) {
      Problem(where + ": " + Num(r.PackedSize) + " packed bytes do not fit in the file");
      return false;
    }
    // Blocks before the last must be exactly one block size long, and only the last may be
    // shorter. A wrong size is reported without decompressing, but the chain goes on, since the
    // next offset does not depend on it.
    if (r.UnpackedSize <= 0 || r.UnpackedSize > header.BlockSize() || (!last && r.UnpackedSize != header.BlockSize()))
      Problem(where + ": holds " + Num(r.UnpackedSize) + " bytes, block size " + Num(header.BlockSize()));
    else
      Contents(bytes, header, where, r, offset + static_cast<int64_t>(BlockHeader::kSize));
    // The next record may start later than this block's end but not before it. The last block's
    // next offset is not tested, as nothing follows it.
    if (!last && r.NextBlockOffset < static_cast<uint64_t>(dataEnd)) {
      Problem(where + ": the next record at " + Num(r.NextBlockOffset) + " overlaps this block");
      return false;
    }
    offset = r.NextBlockOffset;
    return true;
  }

  void Contents(StoredBytes& bytes, const StreamHeader& header, const std::string& where, const TSFSBlockRecord& r,
                int64_t dataOffset) {
    std::vector<uint8_t> packed(static_cast<size_t>(r.PackedSize));
    if (!bytes.Read(dataOffset, r.PackedSize, packed.data())) return Problem(where + ": the data cannot be read");
    std::unique_ptr<uint8_t[]> plain;
    // Goes in as the expected length and is compared afterwards with the length the decompressor
    // reports.
    int32_t length = r.UnpackedSize;
    if (!DecompressBlock(packed.data(), r.PackedSize, plain, length, header.CompressionType()))
      return Problem(where + ": cannot be decompressed");
    if (length != r.UnpackedSize)
      return Problem(where + ": decompresses to " + Num(length) + " bytes instead of " + Num(r.UnpackedSize));
    // The checksum covers the unpacked bytes, so it is tested only once their length is known to
    // be right.
    if (CalcChecksum(plain.get(), static_cast<uint32_t>(length), 1) != r.Checksum)
      Problem(where + ": CRC mismatch");
  }

  TPageFileManager& FPf;
  bool FProgress;
  CheckSummary& FSummary;
  const std::string& FFilePassword;
  std::vector<std::string> FProblems;

  int32_t FPageSize = 0, FDataSize = 0, FExtentPages = 0, FFirstManaged = 0, FFilePages = 0, FExtentCount = 0;
  FreeSpaceGeometry FSpace;
  // A set bit means a free page in FPFS, a wholly free extent in FGAM and a mixed extent with room
  // left in FSGAM. FPFS is indexed by page from the first managed one, the other two by extent
  // number.
  std::vector<uint8_t> FPFS, FGAM, FSGAM;
  bool FBitmapsOk = true;
  bool FComplete = true;  // every structure walked to its end

  std::vector<Owner> FOwners;
  // Holds one owner for each page, the first to claim it; its size is the number of pages in use.
  std::unordered_map<int32_t, int32_t> FOwnerOf;  // page -> owner
  std::unordered_set<int32_t> FRead;              // pages already read and checked
  std::vector<TDIRItem> FEntries;
  std::vector<bool> FKnown;  // entries whose directory page could be read
  // Owner::File indexes this vector, so elements are only appended and are reached by index, as
  // growth can move them.
  std::vector<StoredFile> FFiles;
};
}  // namespace

std::vector<std::string> CheckStorage(TPageFileManager& pageFile, bool progress, CheckSummary& summary,
                                      const std::string& filePassword) {
  return Checker(pageFile, progress, summary, filePassword).Run();
}

}  // namespace pictavo::tool
