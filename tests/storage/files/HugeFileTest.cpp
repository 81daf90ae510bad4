/*
 * Checks a byte stream that is spread over several files, each starting with a 280-byte header
 * that holds a signature, the greatest part size and the name of the next part. The tests build
 * such chains in a temporary folder through the stream class, then read the raw files back to
 * check the layout, or alter them and reopen the stream to see what it accepts. The second
 * argument of Open decides how a damaged chain is met: false demands every part, true keeps the
 * parts up to the break. The last tests cover the table that gives the greatest file size of a
 * volume, from which a new stream takes its part size when it is given -1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/Error.h"
#include "storage/files/PlatformFile.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/files/VolumeTable.h"
#include "tests/support/TempDir.h"
#include "tests/support/Messages.h"

using namespace pictavo;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;

namespace {
// 13 is odd, so the values repeat only after 256 bytes. In the 250 bytes used here no value occurs
// twice, and a byte taken from the wrong part or offset shows up in the comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 5);
  return v;
}

using pictavo::test::MessageOf;

// The name field is 261 bytes long and starts 16 bytes into the header; at is where that header
// begins in the file. strnlen stops at the field's end, so a name that fills it needs no closing
// zero, but the vector must reach that far.
std::string NextName(const std::vector<uint8_t>& file, size_t at = 0) {
  const char* p = reinterpret_cast<const char*>(file.data() + at + 16);
  return std::string(p, strnlen(p, 261));
}

// Writes the 250-byte stream of three 380-byte parts and closes it.
void MakeChain(const std::string& name) {
  // A failing ASSERT in here leaves this helper and not the calling test, which then runs on
  // without its chain.
  TSFSHugeFile h(name, false, false, false, 380, Env::Default());
  ASSERT_TRUE(h.Open(true, false));
  auto data = Pattern(250);
  h.WriteBuffer(data.data(), 250);
}
}  // namespace

TEST(HugeFile, ThreePartChainOf380BytePartsLaysOutAsSpecified) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);

  // A part of 380 bytes less its 280-byte header holds 100 bytes of data, so 250 bytes split into
  // 100, 100 and 50, and the last file is 280 + 50 = 330 bytes long.
  auto p0 = ReadAll(store), p1 = ReadAll(store + "1"), p2 = ReadAll(store + "2");
  ASSERT_EQ(p0.size(), 380u);
  ASSERT_EQ(p1.size(), 380u);
  ASSERT_EQ(p2.size(), 330u);
  EXPECT_EQ(0, std::memcmp(p0.data(), "AAMVHFSS", 8));
  EXPECT_EQ(p0[8], 0x7C);  // 380 little-endian
  EXPECT_EQ(p0[9], 0x01);
  EXPECT_EQ(NextName(p0), "store.dat1");
  EXPECT_EQ(NextName(p1), "store.dat2");
  EXPECT_EQ(NextName(p2), "");
  // The name field ends at byte 276; these three bytes fill the header up to 280.
  for (size_t i = 277; i < 280; ++i) EXPECT_EQ(p0[i], 0);
  auto data = Pattern(250);
  EXPECT_EQ(0, std::memcmp(p0.data() + 280, data.data(), 100));
  EXPECT_EQ(0, std::memcmp(p1.data() + 280, data.data() + 100, 100));
  EXPECT_EQ(0, std::memcmp(p2.data() + 280, data.data() + 200, 50));

  // With -1 an existing stream takes its part size from the header, which is why MaxPartSize gives
  // 380 below.
  TSFSHugeFile h(store, true, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, false));
  EXPECT_EQ(h.GetSize(), 250);
  EXPECT_EQ(h.MaxPartSize(), 380);
  std::vector<uint8_t> back(250);
  h.SetPosition(0);
  h.ReadBuffer(back.data(), 250);
  EXPECT_EQ(back, data);
  h.SetPosition(95);  // a read across a part boundary
  uint8_t piece[10];
  h.ReadBuffer(piece, 10);
  EXPECT_EQ(0, std::memcmp(piece, data.data() + 95, 10));
}

TEST(HugeFile, ExistingUnrelatedFileIsSkippedForNewPartName) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  // A file that already has the name of the next part must not be overwritten. The stream moves on
  // to the next free number and records it in the first header, so a reader has to follow the
  // stored names and can't work them out by counting.
  WriteAll(store + "1", {1, 2, 3});
  TSFSHugeFile h(store, false, false, false, 380, Env::Default());
  ASSERT_TRUE(h.Open(true, false));
  auto data = Pattern(150);
  h.WriteBuffer(data.data(), 150);
  EXPECT_EQ(h.Part(1).FileName(), store + "2");
  EXPECT_EQ(NextName(ReadAll(store)), "store.dat2");
  EXPECT_EQ(ReadAll(store + "1").size(), 3u);
}

TEST(HugeFile, BrokenChainOpensLenientlyAndFailsStrictly) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  ASSERT_TRUE(platform::OsDeleteFile(store + "2"));

  TSFSHugeFile lenient(store, true, false, false, -1, Env::Default());
  ASSERT_TRUE(lenient.Open(false, true));
  // The two parts that are left hold 100 bytes each.
  EXPECT_EQ(lenient.GetSize(), 200);
  lenient.Close();

  TSFSHugeFile strict(store, true, false, false, -1, Env::Default());
  // A strict open that fails keeps the parts it has found, here two. Until Close drops them,
  // another Open throws; after it, Open returns false again.
  EXPECT_FALSE(strict.Open(false, false));
  EXPECT_EQ(strict.PartCount(), 2u);
  EXPECT_EQ(MessageOf([&] { strict.Open(false, false); }),
            "TSFSHugeFile.InternalOpen - File was not closed.");
  strict.Close();
  EXPECT_FALSE(strict.Open(false, false));
}

TEST(HugeFile, EmbeddedStorageAfterForeignBytes) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  {
    TSFSHugeFile h(store, false, false, false, 1000000, Env::Default());
    ASSERT_TRUE(h.Open(true, false));
    std::vector<uint8_t> body(300, 0);
    // The stream's data has to begin with this second signature for the storage to be found behind
    // foreign bytes.
    std::memcpy(body.data(), "AASFSSGN", 8);
    body[299] = 0xEE;
    h.WriteBuffer(body.data(), 300);
  }
  auto stored = ReadAll(store);
  std::vector<uint8_t> host(1000);
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i % 251);
  // Bytes 780 to 787, 280 after this false start, hold no AASFSSGN, whereas the real header at
  // 1000 has it at 1280. The search must go on past the first match.
  std::memcpy(host.data() + 500, "AAMVHFSS", 8);  // a false start
  host.insert(host.end(), stored.begin(), stored.end());
  WriteAll(store, host);

  TSFSHugeFile h(store, false, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, true));
  EXPECT_EQ(h.StartOffset(), 1000);
  EXPECT_EQ(h.GetSize(), 300);
  uint8_t last;
  // Stream positions don't count the foreign bytes or the header: 299 lies at 1000 + 280 + 299 =
  // 1579 in the file.
  h.SetPosition(299);
  h.ReadBuffer(&last, 1);
  EXPECT_EQ(last, 0xEE);
}

// The part size limits the whole file, foreign bytes included. Of 1380 bytes the host takes 1000
// and the header 280, which leaves 100 for data; the other 150 go to a second file, which has no
// foreign bytes in front.
TEST(HugeFile, EmbeddedFirstPartHoldsStartOffsetFewerBytes) {
  TempDir dir;
  const std::string store = dir.File("emb.dat");
  {
    TSFSHugeFile h(store, false, false, false, 1380, Env::Default());
    ASSERT_TRUE(h.Open(true, false));
    std::vector<uint8_t> sig(8);
    std::memcpy(sig.data(), "AASFSSGN", 8);
    h.WriteBuffer(sig.data(), 8);
  }
  auto stored = ReadAll(store);
  std::vector<uint8_t> host(1000, 0x11);
  host.insert(host.end(), stored.begin(), stored.end());
  WriteAll(store, host);

  TSFSHugeFile h(store, false, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, true));
  ASSERT_EQ(h.StartOffset(), 1000);
  auto data = Pattern(250);
  std::memcpy(data.data(), "AASFSSGN", 8);  // the storage must stay recognisable
  h.SetPosition(0);
  h.WriteBuffer(data.data(), 250);  // part data size 1100, 100 of it in the first file
  EXPECT_EQ(ReadAll(store).size(), 1380u);
  EXPECT_EQ(ReadAll(store + "1").size(), 280u + 150u);
  h.Close();
  ASSERT_TRUE(h.Open(false, false));
  EXPECT_EQ(h.GetSize(), 250);
  std::vector<uint8_t> back(250);
  // There is no SetPosition before this read: a reopened stream starts at 0.
  h.ReadBuffer(back.data(), 250);
  EXPECT_EQ(back, data);
}

TEST(HugeFile, ShrinkingAcrossAPartBoundaryDeletesTheLastPart) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  TSFSHugeFile h(store, false, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, true));
  // 150 bytes need one full part and 50 bytes of the second. The third file goes, and the second
  // must lose its next name too, or it would point to a deleted file.
  h.SetSize(150);
  EXPECT_EQ(h.GetSize(), 150);
  EXPECT_EQ(h.GetPosition(), 150);
  EXPECT_FALSE(platform::OsFileExists(store + "2"));
  auto p1 = ReadAll(store + "1");
  EXPECT_EQ(p1.size(), 330u);
  EXPECT_EQ(NextName(p1), "");
  h.SetSize(200);  // ends on a part boundary: a last part of only its header
  EXPECT_EQ(ReadAll(store + "2").size(), 280u);
  EXPECT_EQ(ReadAll(store + "1").size(), 380u);
}

TEST(HugeFile, ErrorsCarryTheirMessages) {
  TempDir dir;
  // 380 is the header plus 100 bytes of data. The constructor itself throws, before any file is
  // opened.
  EXPECT_EQ(MessageOf([&] { TSFSHugeFile h(dir.File("a"), false, false, false, 379, Env::Default()); }),
            "File part size is too small. Minimal part size is 380");
  TSFSHugeFile h(dir.File("a"), false, false, false, 380, Env::Default());
  EXPECT_EQ(h.PartDataSize(), 100);
  ASSERT_TRUE(h.Open(true, false));
  EXPECT_EQ(MessageOf([&] { h.Open(false, true); }), "TSFSHugeFile.InternalOpen - File is already open.");
  // The stream has just its first part, and that one can't be deleted this way.
  EXPECT_EQ(MessageOf([&] { h.DeleteLastPartFile(); }), "TSFSHugeFile.DeleteLastPartFile - No parts to delete.");
  EXPECT_EQ(MessageOf([&] { h.Seek(-1, 0); }), "TSFSHugeFile.Seek - Offset < 0 from file beginning.");
  auto data = Pattern(10);
  h.WriteBuffer(data.data(), 10);
  uint8_t b;
  // At the very end Read returns 0, while ReadBuffer throws because it must deliver the full
  // count. One byte further, at 11, Read throws as well, though moving there is allowed.
  h.SetPosition(10);
  EXPECT_EQ(h.Read(&b, 1), 0);
  EXPECT_EQ(MessageOf([&] { h.ReadBuffer(&b, 1); }), "TSFSHugeFile.ReadBuffer - Stream read error");
  h.SetPosition(11);
  EXPECT_EQ(MessageOf([&] { h.Read(&b, 1); }), "TSFSHugeFile.Read - Stream read error.");
}

TEST(HugeFile, WritingBeyondTheEndGrowsTheStream) {
  TempDir dir;
  TSFSHugeFile h(dir.File("g.dat"), false, false, false, 380, Env::Default());
  ASSERT_TRUE(h.Open(true, false));
  // Moving past the end is no error, and the write makes up the gap: 231 bytes take parts of 100,
  // 100 and 31.
  h.SetPosition(230);
  uint8_t b = 9;
  h.WriteBuffer(&b, 1);
  EXPECT_EQ(h.GetSize(), 231);
  EXPECT_EQ(h.PartCount(), 3u);
}

TEST(HugeFile, InMemoryKeepsContentsAcrossCloseAndLoadsFromDisk) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  // In memory the parts are loaded from disk by the first Open. Close keeps them, so the second
  // Open finds the changed byte and doesn't load the old one again.
  TSFSHugeFile h(store, false, false, true, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, false));
  EXPECT_EQ(h.GetSize(), 250);
  auto data = Pattern(250);
  uint8_t x = 0xAB;
  h.SetPosition(0);
  h.WriteBuffer(&x, 1);
  h.Close();
  ASSERT_TRUE(h.Open(false, false));
  EXPECT_EQ(h.GetSize(), 250);
  uint8_t y = 0;
  h.ReadBuffer(&y, 1);
  EXPECT_EQ(y, 0xAB);
  EXPECT_EQ(ReadAll(store)[280], data[0]);  // the disk file is untouched
}

// Reads that name their position run on several threads at once, cross the
// part boundaries like Read does and leave the stream's position alone; the
// parts on disk and in memory alike.
TEST(HugeFile, ReadAtFromSeveralThreadsLeavesThePosition) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  const auto data = Pattern(250);
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    TSFSHugeFile h(store, true, false, inMemory, -1, Env::Default());
    ASSERT_TRUE(h.Open(false, false));
    // 7 is a mark: the threads never read through the position, so it must still be 7 after them.
    h.SetPosition(7);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&h, &data, &wrong, t] {
        uint8_t got[250];
        for (int round = 0; round < 20; ++round)
          for (int at = t; at < 250; at += 9) {
            // At 90, for example, want is min(160, 40 + 20) = 60, which takes bytes 90 to 149 from
            // two parts.
            const int want = std::min(250 - at, 40 + at % 70);  // most cross a boundary
            if (h.ReadAt(at, got, want) != want || std::memcmp(got, data.data() + at, want) != 0) ++wrong;
          }
      });
    // The threads hold references to h, data and wrong, so they must end before the counter is
    // read and before h goes out of scope.
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(h.GetPosition(), 7);
    uint8_t tail[20];
    EXPECT_EQ(h.ReadAt(240, tail, 20), 10);  // short at the end
    EXPECT_EQ(h.ReadAt(250, tail, 20), 0);
    // The rule is the same as for Read: 0 at the end, an exception beyond it.
    EXPECT_THROW(h.ReadAt(251, tail, 1), Exception);
    EXPECT_EQ(h.Read(tail, 20), 20);
    EXPECT_EQ(0, std::memcmp(tail, data.data() + 7, 20));
  }
}

TEST(HugeFile, DamagedOrForeignFilesFailToOpen) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Both signatures stand in their places, so what is wrong with this file is its part size of 0,
  // below the minimum of 380.
  std::vector<uint8_t> tinyPart(300, 0);
  std::memcpy(tinyPart.data(), "AAMVHFSS", 8);  // MaxPartSize 0
  std::memcpy(tinyPart.data() + 280, "AASFSSGN", 8);
  std::vector<uint8_t> negativePart = tinyPart;  // MaxPartSize -2^63 + 2: no data size derives from it
  // Byte 15 is the highest of the size and carries its sign. Taking the 280 header bytes off this
  // value would leave the range of int64_t.
  negativePart[8] = 2;
  negativePart[15] = 0x80;
  std::vector<Case> cases = {
      {"empty", {}},
      {"short", {'A', 'A', 'M', 'V'}},
      {"foreign", std::vector<uint8_t>(5000, 0x41)},
      {"part size below the minimum", tinyPart},
      {"negative part size", negativePart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.File("bad.dat");
    WriteAll(name, c.bytes);
    TSFSHugeFile h(name, true, false, false, -1, Env::Default());
    // Even a lenient open fails here, since the damage is in the first part and nothing before it
    // could be kept.
    EXPECT_FALSE(h.Open(false, true));
  }
  TSFSHugeFile absent(dir.File("absent.dat"), true, false, false, -1, Env::Default());
  EXPECT_FALSE(absent.Open(false, true));
}

// A next name may not be the file's own, which would make the chain a loop, nor lead to another
// folder with either kind of slash. A strict open fails on such a name; a lenient one ends the
// chain there and keeps the first part's 100 bytes.
TEST(HugeFile, HostileNextPartNamesAreNotFollowed) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  auto p0 = ReadAll(store);
  struct Case {
    const char* next;
  } cases[] = {{"store.dat"}, {"../store.dat1"}, {"..\\store.dat1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    auto bytes = p0;
    // Clears the whole field, so that no end of the old name is left behind a shorter one.
    std::memset(bytes.data() + 16, 0, 261);
    std::memcpy(bytes.data() + 16, c.next, strlen(c.next));
    WriteAll(store, bytes);
    TSFSHugeFile h(store, true, false, false, -1, Env::Default());
    EXPECT_FALSE(h.Open(false, false));
    h.Close();
    ASSERT_TRUE(h.Open(false, true));
    EXPECT_EQ(h.GetSize(), 100);
  }
}

// For FAT32 the system version decides between 2^31 - 1 and 2^32 - 1, for FAT the floppy flag
// decides. 777 is the third argument handed in, and the FS_UDF row expects it back unchanged.
TEST(VolumeTable, GreatestFileSizeByFileSystem) {
  using platform::OSVersionClass;
  struct Case {
    const char* fs;
    bool floppy;
    OSVersionClass version;
    int64_t expected;
  } cases[] = {
      {"FAT32", false, OSVersionClass::V5_0, 4294967295LL},
      {"FAT32", false, OSVersionClass::V4_90, 2147483647LL},
      {"NTFS", false, OSVersionClass::V5_1, 9223372036854775806LL},
      {"FAT16", false, OSVersionClass::V5_1, 2147483647LL},
      {"CDFS", false, OSVersionClass::V5_1, 0},
      {"FS_UDF", false, OSVersionClass::V5_1, 777},
      {"FAT", true, OSVersionClass::V5_1, 1457664LL},
      {"FAT", false, OSVersionClass::V5_1, 2147483647LL},
      {"HPFS", false, OSVersionClass::V5_1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::MaxFileSizeForFileSystem(c.fs, c.floppy, 777, c.version), c.expected) << c.fs;
}

TEST(VolumeTable, VersionClassification) {
  using platform::OSVersionClass;
  EXPECT_EQ(platform::ClassifyOSVersion(4, 10), OSVersionClass::V4_10);
  EXPECT_EQ(platform::ClassifyOSVersion(5, 0), OSVersionClass::V5_0);
  // Versions after 5.1 count as V5_1, here 6.2 and 10.0; a 4.x version that isn't listed throws
  // instead of falling to a neighbour.
  EXPECT_EQ(platform::ClassifyOSVersion(10, 0), OSVersionClass::V5_1);
  EXPECT_EQ(platform::ClassifyOSVersion(6, 2), OSVersionClass::V5_1);
  EXPECT_EQ(MessageOf([] { platform::ClassifyOSVersion(4, 3); }), "Can't Identify OS version");
  EXPECT_EQ(MessageOf([] { platform::ClassifyOSVersion(2, 0); }), "Can't Identify OS version");
}

TEST(VolumeTable, LocalVolumeAllowsLargeFiles) {
  TempDir dir;
  // The build and test folders live on a large-file volume.
  EXPECT_EQ(GetVolumeMaxFileSize(dir.File("x.dat")), 9223372036854775806LL);
  TSFSHugeFile h(dir.File("x.dat"), false, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(true, false));
  // Creating the stream writes its header at once, before any data. The part size is the volume's
  // limit, 2^63 - 2 or 0x7FFFFFFFFFFFFFFE, so its lowest byte at 8 is 0xFE and its highest at 15
  // is 0x7F.
  auto head = ReadAll(dir.File("x.dat"));
  ASSERT_EQ(head.size(), 280u);
  EXPECT_EQ(head[15], 0x7F);
  EXPECT_EQ(head[8], 0xFE);
}
