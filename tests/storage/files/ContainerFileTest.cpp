#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "common/Error.h"
#include "storage/files/Env.h"
#include "storage/files/PlatformFile.h"
#include "storage/files/SFSFileCtrl.h"
#include "tests/support/TempDir.h"
#include "tests/support/Messages.h"

using namespace pictavo;
using pictavo::test::TempDir;

namespace {
// Neighbouring bytes differ by 7, so data read from a shifted position doesn't match; the values
// repeat after 256 bytes.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// Creates f's file and writes Pattern(n) into it; the bytes written.
std::vector<uint8_t> CreateFilled(TSFSDiskFile& f, size_t n) {
  // The file is left open with its position at n, on which the callers build.
  EXPECT_TRUE(f.Open(true));
  auto data = Pattern(n);
  f.WriteBuffer(data.data(), static_cast<int32_t>(n));
  return data;
}

using pictavo::test::MessageOf;
}  // namespace

TEST(DiskFile, OpenMissingFailsAndCreateMakesEmptyFile) {
  TempDir dir;
  TSFSDiskFile f(dir.File("a.bin"), false, false);
  // A missing file is reported by false and an invalid handle, and the same object can still be
  // opened with creation afterwards.
  EXPECT_FALSE(f.Open(false));
  EXPECT_EQ(f.Handle(), platform::kInvalidHandle);
  ASSERT_TRUE(f.Open(true));
  EXPECT_EQ(f.GetSize(), 0);
  auto data = Pattern(100);
  f.WriteBuffer(data.data(), 100);
  f.Close();
  TSFSDiskFile g(dir.File("a.bin"), false, false);
  ASSERT_TRUE(g.Open(true));  // create replaces by an empty file
  EXPECT_EQ(g.GetSize(), 0);
}

TEST(DiskFile, GetSizeKeepsPositionBeyond4GiB) {
  TempDir dir;
  TSFSDiskFile f(dir.File("big.bin"), false, false);
  ASSERT_TRUE(f.Open(true));
  // The value is 5368721465. Cut to 32 bits it would become 1073754169, so a position or size held
  // in a narrower type would fail the checks below.
  const int64_t far = 5LL * 1024 * 1024 * 1024 + 12345;
  f.SetSize(far + 1000);  // sparse
  // Needed because SetSize leaves the position at the new end, 1000 bytes further on.
  f.SetPosition(far);
  EXPECT_EQ(f.GetSize(), far + 1000);
  EXPECT_EQ(f.GetPosition(), far);
  uint8_t b = 0x5A;
  f.WriteBuffer(&b, 1);
  f.SetPosition(far);
  uint8_t r = 0;
  f.ReadBuffer(&r, 1);
  EXPECT_EQ(r, 0x5A);
}

TEST(DiskFile, SetSizeCutsAndLeavesPositionThere) {
  TempDir dir;
  TSFSDiskFile f(dir.File("s.bin"), false, false);
  auto data = CreateFilled(f, 5000);
  // The position was at 5000 after the fill; cutting brings it back to the new end.
  f.SetSize(1234);
  EXPECT_EQ(f.GetPosition(), 1234);
  EXPECT_EQ(f.GetSize(), 1234);
  f.SetSize(8000);
  EXPECT_EQ(f.GetSize(), 8000);
}

// The position is the file's own bookkeeping: it moves by the bytes a read
// or write moved, a seek before the beginning fails and leaves it, and a
// write past the end fills the gap with zeros.
TEST(DiskFile, PositionMovesOnlyByTheBytesMoved) {
  TempDir dir;
  TSFSDiskFile f(dir.File("p.bin"), false, false);
  auto data = CreateFilled(f, 100);
  EXPECT_EQ(f.GetPosition(), 100);
  uint8_t buffer[50] = {};
  // Origin 2 counts from the end and origin 1 from the current position. From 90 only 10 bytes are
  // left, so a request for 50 returns 10.
  EXPECT_EQ(f.Seek(-10, 2), 90);
  EXPECT_EQ(f.Read(buffer, 50), 10);
  EXPECT_EQ(0, std::memcmp(buffer, data.data() + 90, 10));
  EXPECT_EQ(f.GetPosition(), 100);
  EXPECT_EQ(f.Read(buffer, 50), 0);
  EXPECT_EQ(f.GetPosition(), 100);
  // 100 - 101 lies before the beginning. The failure is a return value of -1, not an exception.
  EXPECT_EQ(f.Seek(-101, 1), -1);
  EXPECT_EQ(f.GetPosition(), 100);
  // The byte written at 150 makes the size 151 and leaves bytes 100 to 149 as the gap.
  EXPECT_EQ(f.Seek(50, 2), 150);
  const uint8_t b = 0xEE;
  f.WriteBuffer(&b, 1);
  EXPECT_EQ(f.GetSize(), 151);
  f.SetPosition(100);
  f.ReadBuffer(buffer, 50);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 50), std::vector<uint8_t>(50, 0));
  // f is still open here, so its bytes have to reach the file without waiting for Close.
  TSFSDiskFile other(dir.File("p.bin"), true, false);  // a second opener sees the bytes in place
  ASSERT_TRUE(other.Open(false));
  other.SetPosition(150);
  uint8_t r = 0;
  other.ReadBuffer(&r, 1);
  EXPECT_EQ(r, 0xEE);
}

TEST(DiskFile, ReadOnlyChangeReopensAndKeepsPosition) {
  TempDir dir;
  TSFSDiskFile f(dir.File("r.bin"), false, false);
  auto data = CreateFilled(f, 300);
  f.SetPosition(123);
  // A new access mode needs a new handle, so the position has to be carried over to it.
  f.SetReadOnly(true);
  EXPECT_TRUE(f.ReadOnly());
  EXPECT_EQ(f.GetPosition(), 123);
  EXPECT_EQ(f.Write(data.data(), 10), -1);  // opened for reading only now
  uint8_t b;
  f.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[123]);
  f.SetReadOnly(false);
  // One byte was read at 123 in between, so this time 124 is carried over.
  EXPECT_EQ(f.GetPosition(), 124);
  EXPECT_EQ(f.Write(data.data(), 10), 10);
}

TEST(DiskFile, SecondExclusiveOpenerFails) {
  TempDir dir;
  TSFSDiskFile a(dir.File("x.bin"), false, true);
  ASSERT_TRUE(a.Open(true));
  TSFSDiskFile b(dir.File("x.bin"), false, true);
  EXPECT_FALSE(b.Open(false));
  // Exclusive access keeps out even an opener that only wants to read and share.
  TSFSDiskFile shared(dir.File("x.bin"), true, false);
  EXPECT_FALSE(shared.Open(false));
  a.Close();
  // The failed attempt left b usable, and it succeeds once the holder has closed.
  EXPECT_TRUE(b.Open(false));
}

TEST(DiskFile, SharedOpenersCoexist) {
  TempDir dir;
  TSFSDiskFile a(dir.File("y.bin"), false, false);
  ASSERT_TRUE(a.Open(true));
  TSFSDiskFile b(dir.File("y.bin"), true, false);
  EXPECT_TRUE(b.Open(false));
  // Exclusive access is also refused when the file is already open elsewhere, even though the
  // others share it.
  TSFSDiskFile ex(dir.File("y.bin"), false, true);
  EXPECT_FALSE(ex.Open(false));
}

TEST(AbstractFile, BufferOperationsAndMessages) {
  TSFSMemoryFile m("mem", false, false);
  ASSERT_TRUE(m.Open(true));
  m.ReadBuffer(nullptr, 0);  // count 0 does nothing
  m.WriteBuffer(nullptr, 0);
  uint8_t b;
  // At the end of the file Read gives a count of 0, while ReadBuffer treats the same situation as
  // an error.
  EXPECT_EQ(m.Read(&b, 1), 0);
  EXPECT_EQ(MessageOf([&] { m.ReadBuffer(&b, 1); }), "TSFSAbstractFile.ReadBuffer - Stream read error");

  TSFSDiskFile closed("never-opened", false, false);
  EXPECT_EQ(MessageOf([&] { closed.WriteBuffer(&b, 1); }), "TSFSAbstractFile.WriteBuffer - Stream write error");
}

TEST(AbstractFile, CopyFromZeroCopiesWholeSourceFromItsBeginning) {
  TSFSMemoryFile src("src", false, false), dst("dst", false, false);
  ASSERT_TRUE(src.Open(true));
  ASSERT_TRUE(dst.Open(true));
  // 150000 = 2 * 61440 + 27120, so the last chunk is a partial one.
  auto data = Pattern(150000, 3);  // more than two 61440-byte chunks
  src.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // A count of 0 means the entire source, so this position has to be ignored.
  src.SetPosition(777);
  EXPECT_EQ(dst.CopyFrom(src, 0), 150000);
  std::vector<uint8_t> back(150000);
  dst.SetPosition(0);
  dst.ReadBuffer(back.data(), 150000);
  EXPECT_EQ(back, data);

  // With a count given, copying starts at the source's position and takes bytes 10 to 14. The
  // destination is rewound because reading back left it at 150000.
  src.SetPosition(10);
  dst.SetPosition(0);
  EXPECT_EQ(dst.CopyFrom(src, 5), 5);
  dst.SetPosition(0);
  dst.ReadBuffer(back.data(), 5);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 10, 5));
}

TEST(MemoryFile, OnlyCreationAndCloseDiscards) {
  TSFSMemoryFile m("label", false, false);
  // A disk file returns false when it can't be opened; a memory file throws when asked to open
  // without creating.
  EXPECT_EQ(MessageOf([&] { m.Open(false); }),
            "TSFSMemoryFile.Open - File cannot be open, only creation is available.");
  ASSERT_TRUE(m.Open(true));
  auto data = Pattern(10);
  m.WriteBuffer(data.data(), 10);
  // The position becomes 10 + 5 = 15, and ten more bytes end at 25.
  m.Seek(5, 2);  // past the end
  m.WriteBuffer(data.data(), 10);
  EXPECT_EQ(m.GetSize(), 25);
  m.SetSize(4);
  EXPECT_EQ(m.GetSize(), 4);
  m.Close();
  ASSERT_TRUE(m.Open(true));
  EXPECT_EQ(m.GetSize(), 0);
}

// A folder is flushed after a rename in it; one that cannot be opened is a
// failure with the system's reason, never a silent success.
TEST(Flush, FoldersFlushAndAMissingOneFailsWithItsReason) {
  TempDir dir;
  platform::OsClearLastError();
  EXPECT_TRUE(platform::OsFlushFolder(dir.Path().string()));
  EXPECT_EQ(platform::OsLastError(), "");
  EXPECT_FALSE(platform::OsFlushFolder(dir.File("missing")));
  EXPECT_NE(platform::OsLastError(), "");
  EXPECT_EQ(MessageOf([&] { Env::Default().FlushFolder(dir.File("missing")); }).rfind(
                "Env.FlushFolder - can not flush the folder " + QuotedName(dir.File("missing")) + ": ", 0),
            0u);
}

// A disk file opened for writing flushes; one opened for reading has nothing
// to flush (and Windows refuses to flush a handle without write access).
TEST(Flush, DiskFilesFlushWhatTheyWrote) {
  TempDir dir;
  const std::string name = dir.File("f.bin");
  TSFSDiskFile w(name, false, false);
  ASSERT_TRUE(w.Open(true));
  w.WriteBuffer("abc", 3);
  EXPECT_NO_THROW(w.Flush());
  TSFSDiskFile r(name, true, false);
  ASSERT_TRUE(r.Open(false));
  EXPECT_NO_THROW(r.Flush());
}
