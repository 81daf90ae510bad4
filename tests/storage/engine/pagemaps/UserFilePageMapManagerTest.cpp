/*
 * Tests how a stored file owns its pages: a chain of map pages, holding up to 1016 data page
 * numbers apiece, starts at FirstMapPageNo in the file's record. Growing takes pages from the
 * free-space manager and shrinking returns them, while MapCache and PageCache keep the lists of
 * files in use. The size in the record is the caller's to set after a resize, and it decides how
 * much of a map is read from disk. Results are checked in the lists, the raw pages and the number
 * of used pages, also after reopening, damage or failed growth.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/pagemaps/UserFilePageMapManager.h"
#include "storage/files/SFSFileCtrl.h"
#include "tests/support/TempDir.h"
#include "tests/support/Messages.h"
#include "tests/support/TestEnv.h"

using namespace pictavo;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;

namespace {
using Pages = std::vector<int32_t>;
constexpr int64_t kData = 4064;

using pictavo::test::MessageOf;

Pages Range(int32_t first, int32_t last) {
  Pages out;
  for (int32_t p = first; p <= last; ++p) out.push_back(p);
  return out;
}


// A storage file on disk with the three managers a file system builds on it.
struct Storage {
  TempDir dir;
  std::string name = dir.File("s.sfs");
  test::TestEnv env;  // outlives the managers
  std::unique_ptr<TPageFileManager> file;
  std::unique_ptr<TFreeSpaceManager> space;
  std::unique_ptr<TUserFilePageMapManager> maps;

  explicit Storage(int64_t maxPartSize = -1) {
    file = std::make_unique<TPageFileManager>(name, kModeCreate, "", "", "", false, 4096, 8, maxPartSize, env);
    Build();
  }
  // The map manager is built on the other two, so it is created last here and destroyed first in
  // Close.
  void Build() {
    space = std::make_unique<TFreeSpaceManager>(*file);
    maps = std::make_unique<TUserFilePageMapManager>(*file, *space);
  }
  void Close() {
    maps.reset();
    space.reset();
    file.reset();
  }
  void Reopen() {
    Close();
    file = std::make_unique<TPageFileManager>(name, 2, "", "", "", false, 4096, 8, -1, env);
    Build();
  }
  // Grows a file by count pages and records its new size, as the file system does.
  void Grow(UserFileMapRecord& rec, int32_t count) {
    // AppendPages leaves the size alone. On failure the ASSERT returns before the size changes, so
    // record and map still agree.
    ASSERT_TRUE(maps->AppendPages(rec, count, false));
    rec.Size += count * kData;
  }
  Pages DataPages(const UserFileMapRecord& rec) {
    // GetMaps hands out the map page chain first and the data pages second. Returning a copy keeps
    // the result usable when later calls change the lists.
    Pages* m = nullptr;
    Pages* p = nullptr;
    maps->GetMaps(rec, m, p);
    return *p;
  }
  Pages MapPages(const UserFileMapRecord& rec) {
    Pages* m = nullptr;
    Pages* p = nullptr;
    maps->GetMaps(rec, m, p);
    return *m;
  }
  Pages Take(int32_t count, int32_t hint) {
    Pages got;
    EXPECT_TRUE(space->GetPages(count, hint, got, false));
    return got;
  }
  // Page n as stored, read through the open container (Windows keeps the
  // file itself locked while it is open).
  std::vector<uint8_t> RawPage(int32_t n) {
    std::vector<uint8_t> page(static_cast<size_t>(4096));
    file->Container->SetPosition(static_cast<int64_t>(n) * 4096);
    EXPECT_EQ(file->Container->Read(page.data(), 4096), 4096);
    return page;
  }
  void PatchRaw(int32_t page, size_t offset, int32_t value, bool inData) {
    // The file is closed for rewriting, and the reopen at the end also empties the caches, so the
    // next GetMaps reads the patched page.
    Close();
    auto bytes = ReadAll(name);
    const size_t base = 280 + static_cast<size_t>(page) * 4096;
    uint32_t old = 0;
    for (int i = 3; i >= 0; --i) old = old << 8 | bytes[base + offset + i];
    for (int i = 0; i < 4; ++i) bytes[base + offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    // Replacing a word in an XOR checksum means xoring out the old value and xoring in the new
    // one. With inData false the sum stays as it was: stale for a word in the data area, still
    // right for the next-page link at offset 0.
    if (inData && offset % 4 == 0) {  // keep the XOR checksum of the data area valid
      const uint32_t sum = (bytes[base + 4] | bytes[base + 5] << 8 | bytes[base + 6] << 16 |
                            static_cast<uint32_t>(bytes[base + 7]) << 24) ^ old ^ static_cast<uint32_t>(value);
      for (int i = 0; i < 4; ++i) bytes[base + 4 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    WriteAll(name, bytes);
    Reopen();
  }
};

int32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
}  // namespace

TEST(PageMaps, EmptyFileOwnsNoPages) {
  Storage s;
  UserFileMapRecord rec;
  EXPECT_TRUE(s.maps->ResizeMap(rec, true, 0));
  Pages list{7};
  EXPECT_TRUE(s.maps->GetFilePages(rec, false, list, 100, 0));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(rec.FirstMapPageNo, -1);
  // Not even the bitmap pages exist yet; the header is the only page.
  EXPECT_EQ(s.file->Header.FilePageCount(), 1);
  EXPECT_EQ(s.maps->PagesFor(0), 0);
  EXPECT_EQ(s.maps->PagesFor(4064), 1);
  EXPECT_EQ(s.maps->PagesFor(4065), 2);
}

TEST(PageMaps, FirstByteTakesAMapPageAndAZeroedDataPage) {
  Storage s;
  UserFileMapRecord rec;
  Pages list;
  // The map page is taken before the data page, hence 4 and then 5. Unused map entries are stored
  // as 0 and the data page as blank, so leftovers of an earlier owner cannot show through.
  ASSERT_TRUE(s.maps->GetFilePages(rec, true, list, 1, 0));
  EXPECT_EQ(rec.FirstMapPageNo, 4);
  EXPECT_EQ(list, Pages{5});

  auto map = s.RawPage(4);
  EXPECT_EQ(Word(map, 0), -1) << "NextPageNo";
  EXPECT_EQ(map[8], 5);
  EXPECT_EQ(map[9], 0);
  EXPECT_EQ(Word(map, 32), 5);
  for (size_t i = 36; i < 4096; ++i) ASSERT_EQ(map[i], 0) << i;
  auto data = s.RawPage(5);
  EXPECT_EQ(Word(data, 0), -1);
  EXPECT_EQ(data[8], 6);
  for (size_t i = 32; i < 4096; ++i) ASSERT_EQ(data[i], 0) << i;
}

TEST(PageMaps, MapPageHolds1016PagesAndTheNextOneAddsASecond) {
  Storage s;
  UserFileMapRecord rec;
  // 4064 bytes hold 1016 four-byte entries, so this fills the map page exactly.
  s.Grow(rec, 1016);
  EXPECT_EQ(s.MapPages(rec), Pages{4});
  EXPECT_EQ(Word(s.RawPage(4), 0), -1);

  s.Grow(rec, 1);
  const Pages chain = s.MapPages(rec);
  const Pages data = s.DataPages(rec);
  ASSERT_EQ(chain.size(), 2u);
  ASSERT_EQ(data.size(), 1017u);
  auto first = s.RawPage(4);
  // Page 4 was stored with -1 as its link, so adding a second map page has to rewrite it.
  EXPECT_EQ(Word(first, 0), chain[1]);
  EXPECT_EQ(Word(first, 32 + 4 * 1015), data[1015]);
  auto second = s.RawPage(chain[1]);
  EXPECT_EQ(Word(second, 0), -1);
  EXPECT_EQ(Word(second, 32), data[1016]);

  s.Reopen();
  EXPECT_EQ(s.MapPages(rec), chain);
  EXPECT_EQ(s.DataPages(rec), data);

  // Back to 1016 pages: the last data page and the second map page go.
  ASSERT_TRUE(s.maps->ResizeMap(rec, true, 1016 * kData));
  rec.Size = 1016 * kData;
  EXPECT_EQ(s.MapPages(rec), Pages{4});
  EXPECT_EQ(Word(s.RawPage(4), 0), -1);
  EXPECT_TRUE(s.space->PFSBit(data[1016] - 1));
  EXPECT_TRUE(s.space->PFSBit(chain[1] - 1));

  ASSERT_TRUE(s.maps->ResizeMap(rec, true, 0));
  EXPECT_EQ(rec.FirstMapPageNo, -1);
  EXPECT_TRUE(s.maps->MapCache.empty());
  EXPECT_TRUE(s.maps->PageCache.empty());
  EXPECT_TRUE(s.space->PFSBit(3)) << "page 4 is free";
  EXPECT_EQ(s.file->Container->GetSize(), 4 * 4096) << "only the header and the bitmap pages remain";
}

// Up to 8 data pages come from mixed extents; the ninth asks for a uniform one. The requests in
// between use up neighbouring pages, so the page numbers reveal which kind of request was made.
TEST(PageMaps, FileGrowingPastOneExtentAsksForUniformPages) {
  {
    SCOPED_TRACE("3 to 8 pages: mixed");
    Storage s;
    UserFileMapRecord rec;
    s.Grow(rec, 3);        // map 4, data 5..7
    s.Take(1, 8);          // extent 0 full
    s.Take(1, 1);          // extent 1 mixed from page 9
    s.Grow(rec, 5);
    EXPECT_EQ(s.DataPages(rec), (Pages{5, 6, 7, 10, 11, 12, 13, 14}));
  }
  {
    SCOPED_TRACE("8 to 9 pages: uniform");
    Storage s;
    UserFileMapRecord rec;
    s.Grow(rec, 4);        // map 4, data 5..8
    s.Take(1, 1);          // extent 1 mixed from page 9
    s.Grow(rec, 4);        // 10..13
    // Takes 14 to 16, so the next request opens extent 2, whose free pages 18 to 24 the file then
    // has to pass over.
    s.Take(3, 14);         // extent 1 full
    s.Take(1, 1);          // extent 2 mixed from page 17
    s.Grow(rec, 1);
    EXPECT_EQ(s.DataPages(rec).back(), 25) << "a new extent, not the free pages of mixed extent 2";
    EXPECT_FALSE(s.space->SGAMBit(3));
    EXPECT_FALSE(s.space->GAMBit(3));
  }
}

TEST(PageMaps, GetFilePagesCoversTheRange) {
  Storage s;
  UserFileMapRecord rec;
  s.Grow(rec, 3);
  const Pages data = s.DataPages(rec);
  // The last page listed is (position + count) / 4064, capped at the pages owned. One byte at 4062
  // gives 4063 / 4064 = 0, so page 0 alone; one byte at 4063 gives 4064 / 4064 = 1 and adds page
  // 1. A start past the end or below 0 yields an empty list.
  struct Case {
    int64_t count, position;
    Pages expected;
  } cases[] = {
      {kData, 0, {data[0], data[1]}},  // ends on a page boundary: one page more
      {1, kData - 2, {data[0]}},
      {1, kData - 1, {data[0], data[1]}},
      {10, 2 * kData + 5, {data[2]}},
      {100, 3 * kData, {}},
      {100, -50, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Pages list{99};
    EXPECT_TRUE(s.maps->GetFilePages(rec, false, list, c.count, c.position));
    EXPECT_EQ(list, c.expected);
  }
  Pages list;
  // Writing at the end appends a page first, then lists just that one: 12192 / 4064 = 3.
  ASSERT_TRUE(s.maps->GetFilePages(rec, true, list, 1, 3 * kData));
  EXPECT_EQ(s.DataPages(rec).size(), 4u);
  EXPECT_EQ(list, Pages{s.DataPages(rec)[3]});
}

TEST(PageMaps, DamagedMapsAreReported) {
  const std::string chain = "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.";
  struct Case {
    const char* what;
    std::function<void(Storage&, UserFileMapRecord&)> damage;
    std::string message;
  } cases[] = {
      {"no map", [](Storage&, UserFileMapRecord& r) { r.FirstMapPageNo = -1; },
       "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo"},
      {"chain ends early", [](Storage&, UserFileMapRecord& r) { r.Size += kData; }, chain},
      {"bad checksum", [](Storage& s, UserFileMapRecord&) { s.PatchRaw(4, 100, 12345, false); },
       "TUserFilePageMapManager.GetMaps - Error on reading map page."},
      {"chain loops",
       [](Storage& s, UserFileMapRecord& r) {
         s.PatchRaw(4, 0, 4, false);
         r.Size += kData;
       },
       chain},
      {"entry names the header page", [](Storage& s, UserFileMapRecord&) { s.PatchRaw(4, 32 + 8, 0, true); },
       "TUserFilePageMapManager.GetMaps - Invalid data page No in map page, pageNo = 4"},
      {"entry beyond the file", [](Storage& s, UserFileMapRecord&) { s.PatchRaw(4, 32, 2000000000, true); },
       "TUserFilePageMapManager.GetMaps - Invalid data page No in map page, pageNo = 4"},
      {"map page beyond the file", [](Storage&, UserFileMapRecord& r) { r.FirstMapPageNo = 5000; }, chain},
      {"map page before the maps, empty file",
       [](Storage&, UserFileMapRecord& r) {
         r.FirstMapPageNo = 0;
         r.Size = 0;
       },
       chain},
      {"absurd size", [](Storage&, UserFileMapRecord& r) { r.Size = std::numeric_limits<int64_t>::max(); },
       "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.Size"},
      {"negative size", [](Storage&, UserFileMapRecord& r) { r.Size = -1; },
       "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.Size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage s;
    UserFileMapRecord rec;
    // 1016 pages fill one map page, so a size one page larger makes GetMaps look for a second. The
    // cases where the chain ends early or loops rely on this.
    s.Grow(rec, 1016);
    // Drops the lists cached by Grow, which could hide damage done to the record alone.
    s.Reopen();
    c.damage(s, rec);
    EXPECT_EQ(MessageOf([&] { s.DataPages(rec); }), c.message);
    // A failed load must leave no entry, or the next call could take half-read lists as valid.
    EXPECT_TRUE(s.maps->MapCache.empty());
  }
}

// Pages marked used in the PFS bitmap, the bitmap pages 1 to 3 included.
int64_t UsedPages(const Storage& s) {
  int64_t used = 0;
  for (int64_t r = 0; r < s.file->Header.FilePageCount() - 1; ++r) used += s.space->PFSBit(r) ? 0 : 1;
  return used;
}

// The cache holds at most about 100 files; the file that is being grown when
// it starts over keeps the pages it was just given although its entry does
// not count them yet (its size is recorded only after the pages are filled).
// Losing them left 3 of every 4 pages of the 101st file owned by nothing.
TEST(PageMaps, CacheStartsOverWithoutLosingThePagesOfTheFileBeingGrown) {
  Storage s;
  // Enough files to pass the cache limit. With one map page and three data pages for each file,
  // plus 3 bitmap pages, 1003 pages end up in use.
  std::vector<UserFileMapRecord> files(250);
  Pages list;
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(s.maps->GetFilePages(files[i], true, list, 3 * kData, 0));
    EXPECT_EQ(list.size(), 3u) << "file " << i;
    files[i].Size = 3 * kData;  // recorded after the write, as the file system does
    EXPECT_LE(s.maps->MapCache.size(), 101u);
  }
  EXPECT_LT(s.maps->MapCache.size(), 101u) << "the cache started over on the way";
  EXPECT_EQ(UsedPages(s), 3 + 250 * 4) << "every page taken is owned by one file";

  // Shrinking and deleting after the cache started over free exactly the
  // pages past the new size, read from disk with the recorded size.
  UserFileMapRecord& shrunk = files[0];
  const Pages kept = {s.DataPages(shrunk)[0]};
  ASSERT_TRUE(s.maps->ResizeMap(shrunk, true, kData));
  // Set only after the resize, which may have to read the map again with the old size.
  shrunk.Size = kData;
  ASSERT_TRUE(s.maps->ResizeMap(files[1], true, 0));
  // 248 untouched files with 4 pages each, a map page and a data page for the shrunk one, nothing
  // for the deleted one.
  EXPECT_EQ(UsedPages(s), 3 + 248 * 4 + 2);
  s.Reopen();
  EXPECT_EQ(s.DataPages(shrunk), kept);
  for (size_t i = 2; i < files.size(); ++i) ASSERT_EQ(s.DataPages(files[i]).size(), 3u) << "file " << i;
  EXPECT_EQ(UsedPages(s), 3 + 248 * 4 + 2);
}

TEST(PageMaps, TrimToSizeGivesBackThePagesPastTheRecordedSize) {
  Storage s;
  UserFileMapRecord rec;
  Pages list;
  ASSERT_TRUE(s.maps->GetFilePages(rec, true, list, 5 * kData, 0));
  // The record still says 0 bytes, so the three surplus pages are known only from the cached list.
  // 4065 bytes need two pages.
  ASSERT_TRUE(s.maps->TrimToSize(rec, kData + 1));  // only two pages were filled
  rec.Size = kData + 1;
  EXPECT_EQ(s.DataPages(rec).size(), 2u);
  EXPECT_EQ(UsedPages(s), 3 + 1 + 2);
  ASSERT_TRUE(s.maps->TrimToSize(rec, 0));
  EXPECT_EQ(rec.FirstMapPageNo, -1);
  EXPECT_EQ(UsedPages(s), 3);
}

TEST(PageMaps, GrowingWhileTheCacheStartsOverUsesTheFreshLists) {
  Storage s;
  UserFileMapRecord file;
  s.Grow(file, 1);
  // With this file out of the cache, 100 others bring it to its limit, so the call below has to
  // load the file and grow it while the cache starts over. Lists fetched before that moment would
  // be stale.
  s.maps->MapCache.clear();
  s.maps->PageCache.clear();
  for (int i = 0; i < 100; ++i) {
    UserFileMapRecord other;
    ASSERT_TRUE(s.maps->AppendPages(other, 1, false));
  }
  Pages list;
  ASSERT_TRUE(s.maps->GetFilePages(file, true, list, 2 * kData, 0));
  EXPECT_EQ(list, s.DataPages(file));
  EXPECT_EQ(list.size(), 2u);
}

TEST(PageMaps, FailedAppendGivesBackTheMapPageItTook) {
  Storage s(280 + 1025LL * 4096 + 1);  // the container cannot grow past 1025 pages
  s.env.Parts = test::TestEnv::NoPartBeyond(s.name);
  UserFileMapRecord rec;
  s.Grow(rec, 1016);  // map 4, data 5..1020; pages 1021..1024 free in a uniform extent
  ASSERT_EQ(s.file->Header.FilePageCount(), 1025);
  Pages filler = s.Take(4, 1021);
  Pages hole{6};
  s.space->FreePages(hole);  // the next map page will be page 6

  // The 1017th page needs a second map page too. That one is found at 6, but the data page needs
  // the container to grow, which fails, so page 6 must be returned and the chain stay as it was.
  EXPECT_FALSE(s.maps->AppendPages(rec, 1, false));
  EXPECT_EQ(s.maps->LastError, -17);
  EXPECT_EQ(s.MapPages(rec), Pages{4});
  EXPECT_TRUE(s.space->PFSBit(5)) << "page 6 is free again";

  s.space->FreePages(filler);
  // With 1021 to 1024 free again, the same append succeeds and puts the second map page at 6.
  s.Grow(rec, 1);
  EXPECT_EQ(s.MapPages(rec), (Pages{4, 6}));
  s.Reopen();
  EXPECT_EQ(s.DataPages(rec).size(), 1017u);
}

TEST(PageMaps, FailedFirstAppendLeavesTheFileWithoutMap) {
  Storage s(280 + 9LL * 4096 + 1);
  s.env.Parts = test::TestEnv::NoPartBeyond(s.name);
  UserFileMapRecord rec;
  Pages list;
  // The map page takes 4, and 5 to 8 cover only four of the six data pages. Afterwards the record
  // names no map, the cache has no entry and the five pages are free again.
  EXPECT_FALSE(s.maps->GetFilePages(rec, true, list, 6 * kData, 0));
  EXPECT_EQ(s.maps->LastError, -17);
  EXPECT_EQ(rec.FirstMapPageNo, -1);
  EXPECT_TRUE(s.maps->MapCache.empty());
  EXPECT_EQ(s.Take(5, 1), Range(4, 8)) << "the map page went back";
}
