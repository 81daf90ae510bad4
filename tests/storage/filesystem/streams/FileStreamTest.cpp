// The raw stream over a stored file and the stream that callers use: opening,
// the read-only guard, plain stored files and what each level reports as size.
#include "tests/storage/filesystem/streams/StreamsFixture.h"

using namespace pictavo;
using namespace pictavo::test;

TEST(FileStreams, ConstructorsRefuseMissingFileSystemAndFile) {
  Storage st;
  EXPECT_EQ(MessageOf([] { TSFSUserFileStream s(nullptr, "a", kReadOnly); }),
            "TSFSUserFileStream.Create - Single file system = nil!");
  EXPECT_EQ(MessageOf([] { TSFSAdvancedFileStream s(nullptr, "a", kReadOnly, "", "", "", 0); }),
            "TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
  // The expected text names TSFSAdvancedFileStream: the outer class passes the null on, and the
  // stream it wraps refuses it.
  EXPECT_EQ(MessageOf([] { TSFSFileStream s(nullptr, "a", kReadOnly); }),
            "TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
  EXPECT_EQ(MessageOf([&] { TSFSFileStream s(st.get(), "no \"such\" file", kReadOnly); }),
            "TSFSUserFileStream.Create - unable to open file \"no \"\"such\"\" file\"");
}

TEST(FileStreams, OwnPasswordIsAskedForAndCancelRefusesTheFile) {
  Storage st(1);
  const auto data = TextBytes(5000);
  {
    TSFSFileStream s(st.get(), "locked", kCreate, "own", "q", "a");
    s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  int asked = 0;
  // Set after the file is made, so it counts the reopening alone. The first call offers a wrong
  // password and the second cancels; two calls in all show that a wrong answer leads to another
  // question.
  st->OnPassword = [&](TSingleFileSystem&, const std::string&, std::string& pw, bool& cancel) {
    ++asked;
    cancel = asked > 1;
    pw = "wrong";
  };
  EXPECT_EQ(MessageOf([&] { TSFSFileStream s(st.get(), "locked", kReadOnly); }),
            "TSFSUserFileStream.Create - unable to open file \"locked\"");
  EXPECT_EQ(asked, 2);
  // The right password comes with the constructor. The handler is still set and would cancel at a
  // third call, so this open has to do without it.
  TSFSFileStream s(st.get(), "locked", kReadOnly, "own");
  EXPECT_EQ(ReadStream(s), data);
}

TEST(FileStreams, ReadOnlyModeRefusesWriteAndSetSize) {
  Storage st(1);
  const auto data = TextBytes(3000);
  {
    TSFSFileStream s(st.get(), "f", kCreate);
    s.WriteBuffer(data.data(), 3000);
  }
  TSFSFileStream ro(st.get(), "f", kReadOnly);
  // Both streams are open on the same file. The size of ro is checked before rw cuts the file to
  // 10 bytes, so the order of these checks matters.
  TSFSFileStream rw(st.get(), "f", kReadWrite);
  EXPECT_TRUE(ro.ReadOnly());
  EXPECT_FALSE(rw.ReadOnly());
  EXPECT_EQ(ReadStream(ro), data);
  EXPECT_EQ(ReadStream(rw), data);
  EXPECT_EQ(MessageOf([&] { ro.Write("x", 1); }), "TSFSFileStream.Write - file is in read only mode.");
  EXPECT_EQ(MessageOf([&] { ro.SetSize(10); }), "TSFSFileStream.SetSize - file is in read only mode.");
  EXPECT_EQ(ro.GetSize(), 3000);
  rw.SetSize(10);
  EXPECT_EQ(rw.GetSize(), 10);
}

// Only a file of 128 bytes or more that starts with "AACS" is compressed.
TEST(FileStreams, PlainFilesAreReadAsTheyLie) {
  Storage st;
  // Each of the two files misses one condition: "short" has the "AACS" but just 100 bytes, "long"
  // has 200000 bytes but starts with text.
  std::vector<uint8_t> shortAacs(100, 7);
  std::copy_n("AACS", 4, shortAacs.begin());
  const auto longPlain = TextBytes(200000);
  PutRaw(*st, "short", shortAacs);
  PutRaw(*st, "long", longPlain);
  for (const auto& [name, bytes] : {std::pair{"short", shortAacs}, std::pair{"long", longPlain}}) {
    TSFSFileStream s(st.get(), name, kReadOnly);
    EXPECT_EQ(s.Stream().CompressionType(), 0) << name;
    EXPECT_EQ(ReadStream(s), bytes) << name;
    EXPECT_EQ(ReadStream(s, 4096), bytes) << name;
  }
}

TEST(FileStreams, NewFileFormFollowsTypeOrStorageDefault) {
  Storage plain(0);
  { TSFSFileStream s(plain.get(), "p", kCreate, "", "", "", 0); }
  EXPECT_TRUE(RawBytes(*plain, "p").empty());  // a new plain file gets nothing written
  // This storage's default is type 5. A 0 given to the constructor means that default, so "d" gets
  // 5, while an explicit 7 wins for "e". In the storage above the default is 0 too, which leaves
  // the file plain.
  Storage zlib9(5);
  { TSFSFileStream s(zlib9.get(), "d", kCreate, "", "", "", 0); }
  { TSFSFileStream s(zlib9.get(), "e", kCreate, "", "", "", 7); }
  EXPECT_EQ(HeaderOf(RawBytes(*zlib9, "d")).CompressionType(), 5);
  EXPECT_EQ(HeaderOf(RawBytes(*zlib9, "e")).CompressionType(), 7);
}

TEST(FileStreams, EachLevelReportsItsOwnSize) {
  Storage st(1);
  // Equal bytes pack to almost nothing, so the raw stream below, which counts header, records and
  // packed data, stays under 10000 while the caller's stream reports all 700000.
  const std::vector<uint8_t> zeros(700000, 0);
  {
    TSFSFileStream s(st.get(), "z", kCreate);
    s.WriteBuffer(zeros.data(), static_cast<int32_t>(zeros.size()));
  }
  TSFSFileStream s(st.get(), "z", kReadOnly);
  const int64_t stored = static_cast<int64_t>(RawBytes(*st, "z").size());
  EXPECT_EQ(s.GetSize(), 700000);
  EXPECT_EQ(s.Stream().DataStream().GetSize(), stored);
  EXPECT_LT(stored, 10000);
}

TEST(FileStreams, RawStreamsKeepTheirOwnPositions) {
  Storage st;
  const auto data = TextBytes(10000);
  PutRaw(*st, "f", data);
  TSFSUserFileStream a(st.get(), "f", kReadOnly), b(st.get(), "f", kReadOnly);
  uint8_t x[4], y[4];
  a.SetPosition(5000);
  a.ReadBuffer(x, 4);
  // b has not been moved, so it must read from byte 0 even though a has just read at 5000.
  b.ReadBuffer(y, 4);
  EXPECT_TRUE(std::equal(x, x + 4, data.begin() + 5000));
  EXPECT_TRUE(std::equal(y, y + 4, data.begin()));
  EXPECT_EQ(a.Position(), 5004);
  EXPECT_EQ(b.Position(), 4);
  EXPECT_EQ(a.GetSize(), 10000);
  EXPECT_EQ(a.Position(), 5004);  // GetSize leaves the position
  // A position behind the end is accepted. Read then returns 0, while ReadBuffer throws because it
  // must deliver all 4 bytes.
  a.SetPosition(20000);
  EXPECT_EQ(a.Read(x, 4), 0);
  EXPECT_EQ(MessageOf([&] { a.ReadBuffer(x, 4); }), "TStream.ReadBuffer - Stream read error.");
}
