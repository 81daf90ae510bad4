/*
 * Checks how pages are handed out, given back and tracked in the PFS, GAM and SGAM bitmaps, both
 * in memory and as stored. Page 0 belongs to the header and extents of eight pages follow, so page
 * p lies in extent (p - 1) / 8. A set PFS bit marks a free page, a set GAM bit a wholly free
 * extent, and a set SGAM bit a mixed extent with pages left. One fixture drives the tests: it can
 * close the storage, patch its bytes and reopen it, so that the maps loaded from disk can be
 * checked too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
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

using pictavo::test::MessageOf;

// Both ends are included: Range(4, 8) gives 4, 5, 6, 7, 8. The result is empty when last is below
// first.
Pages Range(int32_t first, int32_t last) {
  Pages out;
  for (int32_t p = first; p <= last; ++p) out.push_back(p);
  return out;
}

// A storage file on disk with its page file and free-space manager.
struct Storage {
  // The order of the members matters. The name is built from dir, so dir comes first, and
  // destruction runs in reverse, so space goes before the file it was built on.
  TempDir dir;
  std::string name = dir.File("s.sfs");
  test::TestEnv env;  // outlives the managers
  int32_t pageSize;
  std::unique_ptr<TPageFileManager> file;
  std::unique_ptr<TFreeSpaceManager> space;

  explicit Storage(int32_t pageSize_ = 4096, int64_t maxPartSize = -1) : pageSize(pageSize_) {
    file = std::make_unique<TPageFileManager>(name, kModeCreate, "", "", "", false, pageSize, 8, maxPartSize, env);
    space = std::make_unique<TFreeSpaceManager>(*file);
  }
  // Drops the managers in dependency order, since space was built on a reference to *file. Calling
  // it again does nothing, so the helpers below can call it freely.
  void Close() {
    space.reset();
    file.reset();
  }
  void Reopen() {
    Close();
    file = std::make_unique<TPageFileManager>(name, 2, "", "", "", false, pageSize, 8, -1, env);
    space = std::make_unique<TFreeSpaceManager>(*file);
  }
  // A failed request is recorded by EXPECT_TRUE and the test goes on with whatever list came back.
  // The hint is a page number, and the search starts from the extent it lies in.
  Pages Take(int32_t count, int32_t hint, bool uniform = false) {
    Pages got;
    EXPECT_TRUE(space->GetPages(count, hint, got, uniform));
    return got;
  }
  // Page n as stored, read through the open container (Windows keeps the
  // file itself locked while it is open).
  std::vector<uint8_t> RawPage(int32_t n) {
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    // Container positions leave out the 280 bytes in front of the header. Page n is therefore at n
    // * pageSize here, but at 280 + n * pageSize in the bytes ReadAll returns.
    file->Container->SetPosition(static_cast<int64_t>(n) * pageSize);
    EXPECT_EQ(file->Container->Read(page.data(), pageSize), pageSize);
    return page;
  }
  // Changes one 32-bit header field on disk and keeps the header checksum valid.
  void PatchHeader(size_t offset, int32_t value) {
    // Closing comes first because an open storage keeps its file locked. The file is read afresh
    // on each call, so several patches can be applied one after the other.
    Close();
    auto bytes = ReadAll(name);
    for (int i = 0; i < 4; ++i) bytes[280 + offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    const uint32_t sum = CalcChecksum(bytes.data() + 280 + 12, 244, 0);
    for (int i = 0; i < 4; ++i) bytes[280 + 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    WriteAll(name, bytes);
  }
  std::string OpenError() {
    Close();
    // The page file is opened outside the capture, so the returned text can only come from the
    // constructor of the free-space manager. Afterwards file is open and space is null.
    file = std::make_unique<TPageFileManager>(name, 2, "", "", "", false, pageSize, 8, -1, env);
    return MessageOf([&] { TFreeSpaceManager probe(*file); });
  }
};

// Little-endian and unsigned, so that an all-ones field compares equal to 0xFFFFFFFF.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
}  // namespace

TEST(FreeSpace, GeometryFollowsPageAndExtentSize) {
  // The page header takes 32 bytes, so 4096 leaves 4064 and 544 leaves 512. With eight pages to an
  // extent, one PFS byte describes one extent, while one GAM bit does, hence 4064 * 8 = 32512 and
  // 512 * 8 = 4096 extents.
  struct Case {
    int32_t pageSize, pfsBytes, extentsPerPFS, gamBytes, extentsPerGAM;
  } cases[] = {{4096, 4064, 4064, 4064, 32512}, {544, 512, 512, 512, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageSize);
    Storage s(c.pageSize);
    EXPECT_EQ(s.space->PFSPageBytes, c.pfsBytes);
    EXPECT_EQ(s.space->ExtentsPerPFSPage, c.extentsPerPFS);
    EXPECT_EQ(s.space->GAMPageBytes, c.gamBytes);
    EXPECT_EQ(s.space->ExtentsPerGAMPage, c.extentsPerGAM);
    EXPECT_EQ(s.space->FExtentCount, 0);
    EXPECT_TRUE(s.space->PFSPageMap.empty());
  }
}

TEST(FreeSpace, FirstPageOfFreshStorageBuildsTheBitmapsInExtentZero) {
  Storage s;
  // The new extent is pages 1 to 8. Its first three become the PFS, GAM and SGAM pages, so the
  // caller gets page 4, and the file counts 1 + 8 = 9 pages.
  EXPECT_EQ(s.Take(1, 1), Pages{4});
  EXPECT_EQ(s.file->Header.FilePageCount(), 9);
  EXPECT_EQ(s.file->Header.PFSPageCount(), 1);
  EXPECT_EQ(s.file->Header.GAMPageCount(), 1);
  EXPECT_EQ(s.file->Container->GetSize(), 9 * 4096);
  EXPECT_EQ(s.space->PFSPageMap, Pages{1});
  EXPECT_EQ(s.space->GAMPageMap, Pages{2});
  EXPECT_EQ(s.space->FreeExtentCount, 0);
  EXPECT_EQ(s.space->MixedExtentCount, 1);
  EXPECT_EQ(s.Take(1, 1), Pages{5});
  EXPECT_EQ(s.Take(1, 1), Pages{6});

  // Pages 1..6 in use: PFS bits 0..5 clear; extent 0 neither free nor full.
  auto pfs = s.RawPage(1);
  EXPECT_EQ(Word(pfs, 0), 0xFFFFFFFFu) << "NextPageNo";
  // 1015 is odd, so the all-ones words cancel down to a single FFFFFFFF, and FFFFFFC0 XOR FFFFFFFF
  // is 3F.
  EXPECT_EQ(Word(pfs, 4), 0x3Fu) << "checksum: XOR of C0 FF FF FF and 1015 all-ones words";
  EXPECT_EQ(pfs[8], 4);
  EXPECT_EQ(pfs[9], 0);
  EXPECT_EQ(pfs[10], 0);
  // C0 is 1100 0000: the two bits still set stand for pages 7 and 8, the only free ones in extent
  // 0.
  EXPECT_EQ(pfs[32], 0xC0);
  for (int i = 33; i < 32 + 4064; ++i) ASSERT_EQ(pfs[i], 0xFF) << i;
  auto gam = s.RawPage(2);
  auto sgam = s.RawPage(3);
  EXPECT_EQ(gam[8], 2);
  EXPECT_EQ(sgam[8], 3);
  // Bit 0 is clear because extent 0 is in use. Extents that do not exist yet keep their GAM bits
  // set and their SGAM bits clear, as the following bytes show.
  EXPECT_EQ(gam[32], 0xFE);
  EXPECT_EQ(gam[33], 0xFF);
  EXPECT_EQ(sgam[32], 0x01);
  EXPECT_EQ(sgam[33], 0x00);

  // The extent count and both counters have to be worked out again from the header and the
  // bitmaps: (9 - 1) / 8 is 1 extent, and its bits make it mixed.
  s.Reopen();
  EXPECT_EQ(s.space->FExtentCount, 1);
  EXPECT_EQ(s.space->FreeExtentCount, 0);
  EXPECT_EQ(s.space->MixedExtentCount, 1);
  EXPECT_EQ(s.Take(1, 1), Pages{7});
}

TEST(FreeSpace, LastPageFillsTheExtentAndTheNextRequestAppendsOne) {
  Storage s;
  // Pages 1 to 3 hold the bitmaps, so five pages use up extent 0. A full extent has both bits
  // clear, which takes it out of the search for mixed requests.
  EXPECT_EQ(s.Take(5, 1), Range(4, 8));
  EXPECT_FALSE(s.space->SGAMBit(0));
  EXPECT_FALSE(s.space->GAMBit(0));
  EXPECT_EQ(s.space->MixedExtentCount, 0);
  // Extent 1 begins at 1 * 8 + 1 = 9 and needs no bitmap pages of its own, so its first page goes
  // to the caller.
  EXPECT_EQ(s.Take(1, 1), Pages{9});
  EXPECT_EQ(s.file->Header.FilePageCount(), 17);
  EXPECT_FALSE(s.space->GAMBit(1));
  EXPECT_TRUE(s.space->SGAMBit(1));
  EXPECT_EQ(s.space->MixedExtentCount, 1);
  EXPECT_EQ(s.space->FreeExtentCount, 0);
}

TEST(FreeSpace, UniformRequestTakesWholeExtentsAndLeavesTheRestToItsHint) {
  Storage s;
  s.Take(1, 1);
  // The hint lies past the extents: the scan starts at extent 0, which is
  // mixed and so skipped by a uniform request.
  EXPECT_EQ(s.Take(20, 1000, true), Range(9, 28));
  EXPECT_EQ(s.space->FExtentCount, 4);
  EXPECT_EQ(s.file->Header.FilePageCount(), 33);
  EXPECT_FALSE(s.space->GAMBit(3));
  EXPECT_FALSE(s.space->SGAMBit(3)) << "extent 3 is uniform";
  EXPECT_EQ(s.space->FreeExtentCount, 0);
  EXPECT_EQ(s.Take(1, 1), Pages{5}) << "a mixed request does not reach the uniform extent";
  // Page 29 lies in extent (29 - 1) / 8 = 3, so the search begins there and finds the left-over
  // pages although no SGAM bit announces them.
  EXPECT_EQ(s.Take(2, 29), (Pages{29, 30})) << "its hint does";
  EXPECT_EQ(s.Take(1, 100000), Pages{6});
}

TEST(FreeSpace, UniformRequestSkipsMixedExtentsThatAMixedRequestUses) {
  Storage s;
  s.Take(1, 1);  // extent 0 mixed, pages 5..8 free
  EXPECT_EQ(s.Take(2, 100, false), (Pages{5, 6}));
  EXPECT_EQ(s.Take(2, 100, true), (Pages{9, 10}));
  EXPECT_FALSE(s.space->SGAMBit(1));
}

TEST(FreeSpace, NewPFSRangeStartsAtExtent4064) {
  Storage s;
  // 32509 pages fill extents 0..4063 (pages 1..3 hold the bitmaps).
  Pages all;
  // 4064 extents of eight pages are 32512 pages, less three for the bitmaps.
  ASSERT_TRUE(s.space->GetPages(32509, 1, all, false));
  ASSERT_EQ(all.size(), 32509u);
  EXPECT_EQ(all.front(), 4);
  EXPECT_EQ(all.back(), 32512);
  EXPECT_EQ(s.space->FExtentCount, 4064);
  EXPECT_EQ(s.file->Header.PFSPageCount(), 1);

  // Extent 4064 starts at page 4064 * 8 + 1 = 32513. That page becomes the second PFS page, so the
  // caller gets the one after it. One GAM page covers 32512 extents, so no second is needed.
  EXPECT_EQ(s.Take(1, 1), Pages{32514});
  EXPECT_EQ(s.space->PFSPageMap, (Pages{1, 32513}));
  EXPECT_EQ(s.space->GAMPageMap, Pages{2});
  EXPECT_EQ(s.file->Header.PFSPageCount(), 2);
  EXPECT_EQ(s.file->Header.GAMPageCount(), 1);
  EXPECT_EQ(s.file->Header.FilePageCount(), 32521);
  auto pfs2 = s.RawPage(32513);
  EXPECT_EQ(pfs2[8], 4);
  // Two bits are clear, for the PFS page itself and for the page just handed out.
  EXPECT_EQ(pfs2[32], 0xFC);
  // Extent 4064 holds the new PFS page and is mixed; its GAM and SGAM bits
  // (bit 0 of byte 508) reach the disk although no GAM page was added.
  EXPECT_EQ(s.RawPage(2)[32 + 508], 0xFE);
  EXPECT_EQ(s.RawPage(3)[32 + 508], 0x01);

  s.Reopen();
  EXPECT_EQ(s.space->FExtentCount, 4065);
  EXPECT_EQ(s.space->MixedExtentCount, 1);
  EXPECT_EQ(s.Take(1, 1), Pages{32515});
}

TEST(FreeSpace, FreeingTheLastPagesCutsTheContainerAndThePagesComeBack) {
  Storage s;
  s.Take(5, 1);  // pages 4..8
  // The order is mixed on purpose, because FreePages sorts the caller's own list in place.
  Pages release{6, 8, 7};
  s.space->FreePages(release);
  EXPECT_EQ(release, (Pages{8, 7, 6})) << "the list is sorted, descending";
  EXPECT_EQ(s.file->Container->GetSize(), 6 * 4096) << "cut after page 5";
  // The page count in the header stays at 9 although the container is shorter. The cut pages still
  // belong to extent 0 and can be handed out again.
  EXPECT_EQ(s.file->Header.FilePageCount(), 9);
  EXPECT_FALSE(s.space->SGAMBit(0)) << "a partly used extent keeps its state";
  EXPECT_FALSE(s.space->GAMBit(0));

  // Only a hint reaches the freed pages of the full extent.
  EXPECT_EQ(s.Take(1, 1), Pages{6});
  PageBuffer page;
  s.file->AllocPageBuffer(page);
  page.pData[0] = 0x5A;
  // Writing page 6 makes the container grow again, just far enough to hold it.
  ASSERT_TRUE(s.file->WritePage(page, 6));
  EXPECT_EQ(s.file->Container->GetSize(), 7 * 4096);
  s.Reopen();
  // PFS bit n stands for page n + 1: page 6 is in use, pages 7 and 8 are free. The maps load
  // correctly although the container ends before the extent does.
  EXPECT_FALSE(s.space->PFSBit(5));
  EXPECT_TRUE(s.space->PFSBit(6));
  EXPECT_TRUE(s.space->PFSBit(7));
}

// Pages freed by an earlier call lie below the run freed at the top: the
// container is cut below them too, after the last page still in use.
TEST(FreeSpace, TheCutGoesDownThroughPagesFreedBefore) {
  Storage s;
  s.Take(5, 1);  // pages 4..8
  Pages middle{5};
  s.space->FreePages(middle);
  EXPECT_EQ(s.file->Container->GetSize(), 9 * 4096) << "pages above are still in use";
  Pages top{6, 7, 8};
  s.space->FreePages(top);
  EXPECT_EQ(s.file->Container->GetSize(), 5 * 4096) << "cut after page 4";
  EXPECT_EQ(s.file->Header.FilePageCount(), 9);
  s.Reopen();
  EXPECT_EQ(s.Take(4, 1), (Pages{5, 6, 7, 8})) << "the pages cut off come back";
}

TEST(FreeSpace, FreeingAWholeUniformExtentMakesItFreeAgain) {
  Storage s;
  s.Take(1, 1);
  s.Take(20, 1000, true);  // extents 1, 2 and half of 3
  // These are the pages of extent 1. Once the last of them is free, its GAM bit is set again and
  // it counts as a free extent.
  Pages first = Range(9, 16);
  s.space->FreePages(first);
  EXPECT_TRUE(s.space->GAMBit(1));
  EXPECT_EQ(s.space->FreeExtentCount, 1);
  EXPECT_EQ(s.file->Container->GetSize(), 33 * 4096) << "pages above are still in use";

  // Extent 3 had only these four pages in use, so freeing them empties it. The container is cut
  // after page 24, the last page of extent 2.
  Pages tail = Range(25, 28);
  s.space->FreePages(tail);
  EXPECT_TRUE(s.space->GAMBit(3));
  EXPECT_EQ(s.space->FreeExtentCount, 2);
  EXPECT_EQ(s.file->Container->GetSize(), 25 * 4096);

  s.Reopen();
  EXPECT_EQ(s.space->FreeExtentCount, 2);
  EXPECT_EQ(s.Take(8, 1000, true), Range(9, 16)) << "a uniform request takes the freed extent";
}

TEST(FreeSpace, FreePagesLeavesPagesOutsideTheExtentsAndBitmapPagesAlone) {
  Storage s;
  s.Take(1, 1);
  // Only pages 1 to 8 exist here. The list mixes pages past the end, the header page, a negative
  // number and the three bitmap pages. Nothing is freed, so the container is not cut either,
  // although pages 5 to 8 are free.
  Pages odd{9, 500, 0, -3, 1, 2, 3};
  s.space->FreePages(odd);
  EXPECT_FALSE(s.space->PFSBit(0));
  EXPECT_FALSE(s.space->PFSBit(1));
  EXPECT_FALSE(s.space->PFSBit(2));
  EXPECT_EQ(s.file->Container->GetSize(), 9 * 4096);
  EXPECT_EQ(s.Take(4, 1), (Pages{5, 6, 7, 8}));
}

TEST(FreeSpace, DamagedOrHostileLayoutIsRefused) {
  // Offsets count from the start of the header: 20 is the extent size, 24 the first managed page,
  // 28 and 32 the GAM and PFS page counts, 48 the file's page count. In the first case 5000
  // extents exceed the 4064 that one PFS page describes. In the last, the 32512 bits of a PFS page
  // do not divide by 3.
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
    std::string message;
  } cases[] = {
      {"5000 extents, one PFS page", 48, 1 + 5000 * 8, "TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!"},
      {"no GAM page", 28, 0, "TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!"},
      {"absurd PFSPageCount", 32, 2147483647,
       "TFreeSpaceManager.Create - PFSPageCount = 2147483647 does not match FExtentCount = 1!"},
      {"absurd GAMPageCount", 28, 2147483647,
       "TFreeSpaceManager.Create - GAMPageCount = 2147483647 does not match FExtentCount = 1!"},
      {"maps not at page 1", 24, 0, "TFreeSpaceManager.Create - invalid FirstManagedPageNo = 0!"},
      {"extent larger than a PFS page", 20, 1000000, "TFreeSpaceManager.Create - invalid ExtentPageCount = 1000000!"},
      {"extent size that splits PFS ranges", 20, 3, "TFreeSpaceManager.Create - invalid ExtentPageCount = 3!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh storage for each case keeps the patches apart.
    Storage s;
    s.Take(1, 1);
    s.PatchHeader(c.offset, c.value);
    EXPECT_EQ(s.OpenError(), c.message);
  }
}

TEST(FreeSpace, HugeFilePageCountWithMatchingCountsIsRefusedBeforeAllocating) {
  Storage s;
  s.Take(1, 1);
  const int32_t filePages = 2147483647;
  // This gives 268435455 extents, and rounding up yields 66053 PFS and 8257 GAM pages. The counts
  // agree with one another, so only the real size of the file can expose them, and that has to
  // happen before maps of this size are allocated.
  const int32_t extents = (filePages - 1) / 8;
  s.PatchHeader(48, filePages);
  s.PatchHeader(32, (extents + 4063) / 4064);
  s.PatchHeader(28, (extents + 32511) / 32512);
  EXPECT_EQ(s.OpenError(), "TFreeSpaceManager.Create - PFS pages lie beyond the end of the file!");
}

TEST(FreeSpace, UnreadableBitmapPageIsReported) {
  struct Case {
    int32_t page;
    std::string message;
  } cases[] = {{1, "TFreeSpaceManager.LoadPFS - can not load page, pageNo = 1"},
               {2, "TFreeSpaceManager.LoadGAM - can not load page, pageNo = 2"},
               {3, "TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    Storage s;
    s.Take(1, 1);
    s.Close();
    auto bytes = ReadAll(s.name);
    // Byte 40 is in the data area, so the page header stays intact and the checksum fails. An SGAM
    // page directly follows its GAM page, and the message for it gives the number of the GAM page.
    bytes[280 + static_cast<size_t>(c.page) * 4096 + 40] ^= 0x10;
    WriteAll(s.name, bytes);
    EXPECT_EQ(s.OpenError(), c.message);
  }
}

namespace {
// A part file that cannot be created: the container cannot grow past its first part.
}  // namespace

TEST(FreeSpace, FailedGrowthLeavesMapsAndHeaderAsTheyWere) {
  // 544-byte pages: a PFS range is 4096 pages, so a new range is cheap to reach.
  const int64_t firstPart = 280 + 4097LL * 544 + 1;
  Storage s(544, firstPart);
  s.env.Parts = test::TestEnv::NoPartBeyond(s.name);
  Pages all;
  ASSERT_TRUE(s.space->GetPages(4093, 1, all, false));  // extents 0..511: one whole PFS range
  ASSERT_EQ(s.file->Header.FilePageCount(), 4097);
  const auto pfsBits = s.space->PFSBits;
  const auto gamBits = s.space->GAMBits;
  const auto sgamBits = s.space->SGAMBits;

  for (bool uniform : {false, true}) {
    // The 99 shows that a failed request empties the list it was given. The second round also
    // shows that the first failure left nothing behind.
    Pages got{99};
    EXPECT_FALSE(s.space->GetPages(3, 1, got, uniform));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(s.file->Header.PFSPageCount(), 1);
    EXPECT_EQ(s.file->Header.GAMPageCount(), 1);
    EXPECT_EQ(s.file->Header.FilePageCount(), 4097);
    EXPECT_EQ(s.space->FExtentCount, 512);
    EXPECT_EQ(s.space->PFSPageMap, Pages{1});
    EXPECT_EQ(s.space->PFSBits, pfsBits);
    EXPECT_EQ(s.space->GAMBits, gamBits);
    EXPECT_EQ(s.space->SGAMBits, sgamBits);
  }
  // Another layer saving its own header fields must not store counts that no
  // page backs.
  s.file->SaveHeader();
  s.Reopen();
  EXPECT_EQ(s.space->FExtentCount, 512);
}

TEST(FreeSpace, PartlyServedRequestIsUndoneWhenTheFileCannotGrow) {
  Storage s(4096, 280 + 9 * 4096 + 1);
  s.env.Parts = test::TestEnv::NoPartBeyond(s.name);
  s.Take(1, 1);
  Pages got;
  // Four pages could be served before the growth for the other six fails. They have to go back,
  // and the extent has to be marked mixed again, or the last request could not get them.
  EXPECT_FALSE(s.space->GetPages(10, 1, got, false)) << "5..8 are free, the rest needs a new extent";
  EXPECT_EQ(s.space->MixedExtentCount, 1);
  EXPECT_TRUE(s.space->SGAMBit(0));
  EXPECT_EQ(s.Take(4, 1), Range(5, 8));
}
