/*
 * Checks the layer that reads and writes the storage header, single pages and runs of pages, often
 * by comparing its answers with the raw bytes on disk. A storage is made, closed, damaged as bytes
 * and opened again. Page damage comes back as a failed or short read with the reason in LastError,
 * while misuse and some impossible reads raise an exception, and the tests pin which is which. A
 * page is a 32-byte header followed by its data area, and the page checksum covers the data area
 * alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/pages/PageFileManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/Messages.h"

using namespace pictavo;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;

namespace {
using pictavo::test::MessageOf;

std::unique_ptr<TPageFileManager> Make(const std::string& name, const std::string& password = {}) {
  return std::make_unique<TPageFileManager>(name, kModeCreate, password, "", "", false, 4096, 8, -1, Env::Default());
}

// The default mode 2 allows writing, and mode 0 gives a read-only manager. Tests that only want
// the error drop the result at once, which closes the file again.
std::unique_ptr<TPageFileManager> Open(const std::string& name, uint16_t mode = 2,
                                       const std::string& password = {}) {
  return std::make_unique<TPageFileManager>(name, mode, password, "", "", false, 4096, 8, -1, Env::Default());
}

// Writes seed, seed + 1 and so on, wrapping at 256, over the 4064 data bytes of a 4096-byte page.
// The buffer must have been given its data area by AllocPageBuffer first.
void Fill(PageBuffer& page, uint8_t seed) {
  for (int i = 0; i < 4064; ++i) page.pData[i] = static_cast<uint8_t>(seed + i);
}
}  // namespace

TEST(PageFile, FreshHeaderBytes) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  { auto m = Make(name); }
  auto file = ReadAll(name);
  // A new storage is only 280 leading bytes and the 256-byte header. Page 0 is not padded to its
  // full size until pages are added.
  ASSERT_EQ(file.size(), 280u + 256u);
  const uint8_t expected[28] = {0x41, 0x41, 0x53, 0x46, 0x53, 0x53, 0x47, 0x4E, 0x6E, 0x76, 0x26, 0x40, 0x66, 0x66,
                                0x26, 0x40, 0x00, 0x10, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(file.data() + 280, expected, 28));
  // The rest of the header is zero but for the page count at offset 48, which is 1 because the
  // header counts as page 0.
  for (size_t i = 280 + 28; i < file.size(); ++i) {
    if (i == 280 + 48) {
      EXPECT_EQ(file[i], 1) << "FilePageCount";
      continue;
    }
    ASSERT_EQ(file[i], 0) << "byte " << i - 280;
  }
}

TEST(PageFile, GeometryIsChecked) {
  TempDir dir;
  EXPECT_EQ(MessageOf([&] { TPageFileManager m(dir.File("a"), kModeCreate, "", "", "", false, 543, 8, -1, Env::Default()); }),
            "TPageFileManager.Create - page size should be >= 544bytes .");
  EXPECT_EQ(MessageOf([&] { TPageFileManager m(dir.File("a"), kModeCreate, "", "", "", false, 4096, 0, -1, Env::Default()); }),
            "TPageFileManager.Create - extent page count should be >= 1 Page.");
  // 544 is the smallest size accepted: the 32-byte page header and 512 bytes of data.
  TPageFileManager small(dir.File("b"), kModeCreate, "", "", "", false, 544, 8, -1, Env::Default());
  EXPECT_EQ(small.PageDataSize(), 512);
}

TEST(PageFile, OpeningReportsMissingBusyAndCorruptFiles) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  EXPECT_EQ(MessageOf([&] { Open(name); }), "File '" + name + "' not found");
  { auto m = Make(name); }
  {
    TPageFileManager holder(name, 0x12, "", "", "", false, 4096, 8, -1, Env::Default());  // exclusive
    // A file that another manager holds exclusively gives this message, with the bare file name,
    // although its header is intact.
    EXPECT_EQ(MessageOf([&] { Open(name); }), "File s.sfs has corrupted header.");
  }
  const auto good = ReadAll(name);
  // These are the first byte, one in the middle and the last byte of the range under the header
  // checksum, offsets 12 to 255.
  for (size_t at : {size_t(12), size_t(100), size_t(255)}) {
    auto bad = good;
    bad[280 + at] ^= 0x01;
    WriteAll(name, bad);
    EXPECT_EQ(MessageOf([&] { Open(name); }), "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.")
        << "byte " << at;
  }
  // 400 bytes leave 120 of the 256 header bytes. The text is that of a plain read error, so a
  // caller must go by the error kind to learn that this is no storage.
  WriteAll(name, std::vector<uint8_t>(good.begin(), good.begin() + 400));  // header cut short
  EXPECT_EQ(MessageOf([&] { Open(name); }), "TSFSHugeFile.ReadBuffer - Stream read error");
  EXPECT_EQ(pictavo::test::KindRaised([&] { Open(name); }), ErrorKind::NotStorage) << "a header cut short holds no storage";
}

TEST(PageFile, HeaderWithOtherVersionOpensButHostileGeometryDoesNot) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  { auto m = Make(name); }
  // Recomputes the checksum over the 244 bytes from offset 12 and stores it at offset 8, so a
  // refusal has to come from the patched value. It patches the file as it stands, which is why
  // each case below starts with a new storage.
  auto patch = [&](size_t at, uint32_t value) {
    auto bytes = ReadAll(name);
    for (int i = 0; i < 4; ++i) bytes[280 + at + i] = static_cast<uint8_t>(value >> (8 * i));
    uint32_t sum = CalcChecksum(bytes.data() + 280 + 12, 244, 0);
    for (int i = 0; i < 4; ++i) bytes[280 + 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    WriteAll(name, bytes);
  };
  patch(12, 0x3F800000);  // version 1.0
  EXPECT_NO_THROW(Open(name));
  // Offset 16 is the page size, tried as zero, as huge and as 100, which is below the minimum of
  // 544. Offset 20 is the extent size and 48 the page count.
  struct Case {
    size_t at;
    uint32_t value;
  } cases[] = {{16, 0}, {16, 0x7FFFFFFF}, {16, 100}, {20, 0}, {48, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    { auto m = Make(name); }
    patch(c.at, c.value);
    EXPECT_EQ(MessageOf([&] { Open(name); }), "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  }
}

TEST(PageFile, PagesRoundTripWithHeadersAndChecksums) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  PageBuffer page;
  {
    auto m = Make(name);
    ASSERT_TRUE(m->AddPages(8));
    // Adding eight pages also brings page 0 to full size: 9 * 4096 = 36864.
    EXPECT_EQ(m->Container->GetSize(), 36864);
    EXPECT_EQ(m->Header.FilePageCount(), 9);
    m->AllocPageBuffer(page);
    Fill(page, 3);
    page.Header.NextPageNo = 7;
    page.Header.PageType = ptUserData;
    ASSERT_TRUE(m->WritePage(page, 4));
  }
  auto file = ReadAll(name);  // the creator held the file exclusively until now
  ASSERT_EQ(file.size(), 280u + 9 * 4096);
  const uint8_t* at = file.data() + 280 + 4 * 4096;
  EXPECT_EQ(at[0], 7);
  EXPECT_EQ(at[8], ptUserData);
  // WritePage fills in the checksum itself, as the test never sets it.
  EXPECT_EQ(CalcChecksum(at + 32, 4064, 0), PageHeader::Decode(at).Checksum);

  auto m = Open(name, 0);
  PageBuffer back;
  m->AllocPageBuffer(back);
  ASSERT_TRUE(m->ReadPage(back, 4));
  EXPECT_EQ(0, std::memcmp(back.pData, page.pData, 4064));
  EXPECT_EQ(back.Header.NextPageNo, 7);

  // This buffer has no data area. A size of 0 reads the page header alone and succeeds, while the
  // default size needs somewhere to put the data and raises.
  PageBuffer headerOnly;
  ASSERT_TRUE(m->ReadPage(headerOnly, 4, 0));
  EXPECT_EQ(headerOnly.Header.PageType, ptUserData);
  EXPECT_EQ(MessageOf([&] { m->ReadPage(headerOnly, 4); }), "TPageFileManager.ReadPage - pData is nil.");
}

TEST(PageFile, DamagedPagesGiveResultCodes) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    auto m = Make(name);
    ASSERT_TRUE(m->AddPages(8));
    PageBuffer page;
    m->AllocPageBuffer(page);
    Fill(page, 9);
    ASSERT_TRUE(m->WritePage(page, 2));
    // Writing accepts the unknown type, and the refusal comes when the page is read.
    page.Header.ChecksumType = 7;  // no checksum is known for it
    ASSERT_TRUE(m->WritePage(page, 3));
  }
  auto bytes = ReadAll(name);
  // Both pages are damaged 100 bytes in, which is inside the data area, so their headers still
  // decode.
  bytes[280 + 2 * 4096 + 100] ^= 0xFF;
  bytes[280 + 3 * 4096 + 100] ^= 0xFF;
  WriteAll(name, bytes);

  auto m = Open(name);
  PageBuffer page;
  m->AllocPageBuffer(page);
  EXPECT_FALSE(m->ReadPage(page, 2));
  EXPECT_EQ(m->LastError, ResultCode(PageResult::Checksum));
  EXPECT_FALSE(m->ReadPage(page, 3)) << "an unknown checksum type checks nothing, so no reader takes it";
  EXPECT_EQ(m->LastError, ResultCode(PageResult::Checksum));
  // Pages 0 to 8 exist, so page 9 begins where the container ends and gives a result code. Page 10
  // begins beyond the end and raises instead. A negative number gives the same code as page 9.
  EXPECT_FALSE(m->ReadPage(page, 9));  // starts exactly at the end
  EXPECT_EQ(m->LastError, ResultCode(PageResult::HeaderRead));
  EXPECT_EQ(MessageOf([&] { m->ReadPage(page, 10); }), "TSFSHugeFile.Read - Stream read error.");
  EXPECT_FALSE(m->ReadPage(page, -5));
  EXPECT_EQ(m->LastError, ResultCode(PageResult::HeaderRead));

  m->AllocPageBuffer(page);
  page.Header.EncryptionType = 2;
  // An unknown encryption type raises on writing, whereas on reading it comes back as a result
  // code.
  EXPECT_EQ(MessageOf([&] { m->WritePage(page, 4); }), "TPageFileManager.EncodeBuffer - Unknown encryption type");
}

TEST(PageFile, UnknownEncryptionTypeOnDiskFailsToDecipher) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  PageBuffer page;
  {
    auto m = Make(name);
    ASSERT_TRUE(m->AddPages(8));
    m->AllocPageBuffer(page);
    ASSERT_TRUE(m->WritePage(page, 1));
  }
  auto bytes = ReadAll(name);
  // Byte 9 of a page header is its encryption type. The data and its checksum are untouched, so
  // only the deciphering can fail.
  bytes[280 + 4096 + 9] = 2;
  WriteAll(name, bytes);
  auto r = Open(name, 0);
  EXPECT_FALSE(r->ReadPage(page, 1));
  EXPECT_EQ(r->LastError, ResultCode(PageResult::Decipher));
}

TEST(PageFile, EncipheredPagesNeedThePassword) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    auto m = Make(name, "secret");
    EXPECT_EQ(m->Header.EncryptionType(), 1);
    EXPECT_EQ(m->Key.size(), 33u);
    ASSERT_TRUE(m->AddPages(8));
    PageBuffer page;
    m->AllocPageBuffer(page);
    Fill(page, 1);
    page.Header.EncryptionType = 1;
    ASSERT_TRUE(m->WritePage(page, 1));
    // WritePage enciphers the caller's own buffer, so the plain data is gone after the call and
    // the page must be filled again before it is reused.
    EXPECT_NE(page.pData[0], 1);  // enciphered in place
  }
  auto file = ReadAll(name);
  EXPECT_NE(file[280 + 4096 + 32], 1);

  auto withPassword = Open(name, 0, "secret");
  PageBuffer page;
  withPassword->AllocPageBuffer(page);
  ASSERT_TRUE(withPassword->ReadPage(page, 1));
  EXPECT_EQ(page.pData[0], 1);
  // 1 + 4063 = 4064, which wraps to 224 in a byte. Checking the last byte shows that the whole
  // area was deciphered.
  EXPECT_EQ(page.pData[4063], static_cast<uint8_t>(1 + 4063));

  // Opening without the password succeeds, since the header is readable without it. The missing
  // key matters only when an enciphered page is read.
  auto without = Open(name, 0);
  EXPECT_TRUE(without->Key.empty());
  EXPECT_FALSE(without->ReadPage(page, 1));
  EXPECT_EQ(without->LastError, ResultCode(PageResult::Decipher));

  auto raw = Open(name, 0);
  // With the last argument true the page is delivered as stored, so no key is needed.
  EXPECT_TRUE(raw->ReadPage(page, 1, -1, {}, true));
}

namespace {
// A storage under "secret" of `count` pages, page no filled from no * step
// and enciphered where enciphered(no) says so; returns the data areas in
// page order.
std::vector<uint8_t> MakeMixedPages(const std::string& name, int32_t count, int step, bool (*enciphered)(int32_t)) {
  std::vector<uint8_t> areas;
  auto m = Make(name, "secret");
  EXPECT_TRUE(m->AddPages(count));
  PageBuffer page;
  m->AllocPageBuffer(page);
  for (int32_t no = 1; no <= count; ++no) {
    // The fill is repeated for each page, and the copy is taken before WritePage, because writing
    // may encipher the buffer in place.
    Fill(page, static_cast<uint8_t>(no * step));
    areas.insert(areas.end(), page.pData, page.pData + 4064);
    page.Header.EncryptionType = enciphered(no) ? 1 : 0;
    EXPECT_TRUE(m->WritePage(page, no));
  }
  return areas;
}
}  // namespace

// Consecutive pages come in one transfer, yet each is checked and deciphered
// on its own: delivery stops at the first page that fails, with its code.
TEST(PageFile, PageRunsDeliverCheckedDataAreasUpToTheFirstBadPage) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  // A run may mix plain and enciphered pages.
  const std::vector<uint8_t> expected = MakeMixedPages(name, 8, 17, [](int32_t no) { return no != 3; });
  auto bytes = ReadAll(name);
  // Page 5 is damaged, so a run that crosses it has to stop after page 4.
  bytes[280 + 5 * 4096 + 2000] ^= 0x01;
  WriteAll(name, bytes);

  auto m = Open(name, 0, "secret");
  std::vector<uint8_t> out(8 * 4064);
  // In the second case page 1 gives 4064 - 100 = 3964 bytes and page 2 the other 1036. In the
  // third, pages 2 to 4 are good, so 3 * 4064 - 10 = 12182 bytes arrive although more were asked
  // for.
  struct Case {
    int32_t first, count, skip, length, delivered, error;
  } cases[] = {
      {1, 4, 0, 4 * 4064, 4 * 4064, 0},          // whole pages, deciphered straight into the buffer
      {1, 2, 100, 5000, 5000, 0},                // a part of the first and of the last page
      {2, 4, 10, 4 * 4064 - 10, 3 * 4064 - 10, ResultCode(PageResult::Checksum)},  // page 5 is damaged
      {7, 3, 0, 3 * 4064, 2 * 4064, ResultCode(PageResult::HeaderRead)},           // page 9 lies past the end
  };
  for (const Case& c : cases) {
    // Clearing the buffer keeps bytes from an earlier case from passing for delivered ones.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(m->ReadPageRun(c.first, c.count, c.skip, c.length, out.data()), c.delivered) << c.first;
    EXPECT_EQ(m->LastError, c.error) << c.first;
    // The expected areas start with page 1, so page n begins at (n - 1) * 4064.
    const size_t from = static_cast<size_t>(c.first - 1) * 4064 + static_cast<size_t>(c.skip);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data() + from, static_cast<size_t>(c.delivered))) << c.first;
  }
}

// Opened into pieces, a run delivers what ReadPageRun delivers, byte for byte
// and up to the same failing page with the same code; the data areas of
// pages without a cipher are handed on from the run's image, not copied.
TEST(PageFile, RunPiecesDeliverWhatTheRunReadDelivers) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  MakeMixedPages(name, 6, 29, [](int32_t no) { return no == 1 || no == 4; });
  auto bytes = ReadAll(name);
  bytes[280 + 5 * 4096 + 32 + 4000] ^= 0x01;  // page 5, plain
  WriteAll(name, bytes);

  auto m = Open(name, 0, "secret");
  // The third case takes the last 64 bytes of page 3 and the first 36 of page 4, so one short
  // request joins a piece of the image with deciphered bytes.
  struct Case {
    int32_t first, count, skip, length;
  } cases[] = {
      {1, 4, 0, 4 * 4064},        // enciphered, plain, plain, enciphered
      {2, 2, 100, 5000},          // a part of two plain pages
      {3, 2, 4000, 100},          // the end of a plain page, the start of an enciphered one
      {1, 6, 10, 6 * 4064 - 10},  // page 5 is damaged
      {6, 2, 0, 2 * 4064},        // page 7 lies past the end
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> expected(static_cast<size_t>(c.length)), out(static_cast<size_t>(c.length));
    const int32_t delivered = m->ReadPageRun(c.first, c.count, c.skip, c.length, expected.data());
    const int32_t code = m->LastError;
    PageRunImage image;
    m->ReadRunImage(c.first, c.count, image);
    std::vector<DataPiece> pieces;
    // Starts at a value that is no expected result, so the check below shows that the call sets
    // it, also to 0 on success.
    int32_t error = -1;
    EXPECT_EQ(m->OpenRunImage(image, c.skip, c.length, out.data(), {}, error, &pieces), delivered) << c.first;
    EXPECT_EQ(error, code) << c.first;
    std::vector<uint8_t> joined;
    for (const DataPiece& p : pieces) {
      joined.insert(joined.end(), p.Data, p.Data + p.Size);
      // A piece points either into the image or into the output buffer and owns nothing, so both
      // must stay alive and unchanged while the pieces are in use.
      const bool inImage = p.Data >= image.Bytes.data() && p.Data < image.Bytes.data() + image.Bytes.size();
      const bool inOut = p.Data >= out.data() && p.Data + p.Size <= out.data() + out.size();
      EXPECT_TRUE(inImage || inOut) << c.first;
    }
    // Only the delivered part is compared, because the buffer beyond the failing page holds
    // nothing that was promised.
    expected.resize(static_cast<size_t>(delivered));
    EXPECT_TRUE(joined == expected) << c.first;
  }
  // Plain pages 2 and 3 are one piece each, straight from the image.
  PageRunImage image;
  m->ReadRunImage(2, 2, image);
  std::vector<DataPiece> pieces;
  std::vector<uint8_t> out(2 * 4064);
  int32_t error = -1;
  ASSERT_EQ(m->OpenRunImage(image, 0, 2 * 4064, out.data(), {}, error, &pieces), 2 * 4064);
  ASSERT_EQ(pieces.size(), 2u);
  // The image keeps the pages as stored, headers included, so the data areas begin at 32 and 4096
  // + 32. The header between them is why two adjacent plain pages cannot be one piece.
  EXPECT_EQ(pieces[0].Data, image.Bytes.data() + 32);
  EXPECT_EQ(pieces[1].Data, image.Bytes.data() + 4096 + 32);
}

TEST(PageFile, ReadOnlyManagerNeverWrites) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    auto m = Make(name);
    ASSERT_TRUE(m->AddPages(8));
  }
  const auto before = ReadAll(name);
  auto r = Open(name, 0);
  EXPECT_TRUE(r->ReadOnly);
  PageBuffer page;
  r->AllocPageBuffer(page);
  EXPECT_FALSE(r->WritePage(page, 1));
  EXPECT_EQ(r->LastError, ResultCode(PageResult::HeaderWrite));
  // The change stays in memory: SaveHeader returns without an error, and the file must still match
  // the earlier copy byte for byte.
  r->Header.SetDirItemCount(5);
  r->SaveHeader();
  EXPECT_EQ(ReadAll(name), before);
}
