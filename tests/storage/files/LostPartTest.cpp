// A split stream whose chain of parts has lost one: opened to read, the parts
// that are there read as before and every read that reaches into a lost
// stretch raises, naming the part; a writer is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/Error.h"
#include "storage/files/PlatformFile.h"
#include "storage/files/SFSHugeFile.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using pictavo::test::MessageOf;
using pictavo::test::ReadAll;
using pictavo::test::TempDir;
using pictavo::test::WriteAll;

namespace {
constexpr int kLength = 450;  // five 380-byte parts of 100 data bytes, the last with 50

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

void MakeChain(const std::string& name) {
  TSFSHugeFile h(name, false, false, false, 380, Env::Default());
  ASSERT_TRUE(h.Open(true, false));
  const auto data = Pattern(kLength);
  h.WriteBuffer(data.data(), kLength);
}

// What reading [from, from + count) gives: "ok" when the bytes are the
// stream's, else the message raised.
std::string ReadRange(TSFSHugeFile& h, int64_t from, int32_t count, bool shared) {
  static const auto data = Pattern(kLength);
  std::vector<uint8_t> got(static_cast<size_t>(count));
  try {
    int32_t n;
    if (shared) {
      n = h.ReadAt(from, got.data(), count);
    } else {
      h.SetPosition(from);
      n = h.Read(got.data(), count);
    }
    if (n != count) return "short: " + std::to_string(n);
    return std::memcmp(got.data(), data.data() + from, static_cast<size_t>(count)) == 0 ? "ok" : "wrong bytes";
  } catch (const Exception& e) {
    return e.what();
  }
}
}  // namespace

TEST(LostPart, ReadsOfALostStretchNameThePartAndTheRestReads) {
  struct Read {
    int64_t from;
    int32_t count;
    const char* expected;  // "ok", or the message with %s for the part's path
  };
  struct Case {
    const char* what;
    const char* part;  // the part file damaged
    std::function<void(const std::string& path)> damage;
    int64_t size;
    std::vector<Read> reads;
  };
  const char* missing = "TSFSHugeFile.Read - Part file \"%s\" is missing.";
  const char* cut = "TSFSHugeFile.Read - Part file \"%s\" is cut short.";
  const char* foreign = "TSFSHugeFile.Read - Part file \"%s\" is not a part of this storage.";
  auto remove = [](const std::string& p) { ASSERT_TRUE(platform::OsDeleteFile(p)); };
  auto cutTo = [](size_t n) {
    return [n](const std::string& p) {
      auto bytes = ReadAll(p);
      bytes.resize(n);
      WriteAll(p, bytes);
    };
  };
  const std::vector<Case> cases = {
      // Nothing tells how much the last part held: the stream ends where it
      // began, and whatever lies beyond is its.
      {"last part missing", "store.dat4", remove, 400, {{0, 400, "ok"}, {390, 20, missing}, {400, 1, missing}}},
      {"middle part missing", "store.dat2", remove, kLength,
       {{0, 200, "ok"}, {300, 150, "ok"}, {200, 1, missing}, {150, 100, missing}, {299, 10, missing}}},
      {"middle part cut short", "store.dat2", cutTo(330), kLength,
       {{0, 250, "ok"}, {300, 150, "ok"}, {250, 1, cut}, {240, 20, cut}}},
      {"middle part of a header only", "store.dat2", cutTo(100), kLength,
       {{0, 200, "ok"}, {300, 150, "ok"}, {200, 5, cut}}},
      {"middle part another file", "store.dat2", [](const std::string& p) { WriteAll(p, Pattern(380)); }, kLength,
       {{0, 200, "ok"}, {300, 150, "ok"}, {250, 5, foreign}}},
  };
  for (const Case& c : cases) {
    for (const bool inMemory : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inMemory ? ", in memory" : ""));
      TempDir dir;
      const std::string store = dir.File("store.dat");
      MakeChain(store);
      c.damage(dir.File(c.part));
      TSFSHugeFile h(store, true, false, inMemory, -1, Env::Default());
      ASSERT_TRUE(h.Open(false, true));
      EXPECT_EQ(h.GetSize(), c.size);
      ASSERT_EQ(h.Faults().size(), 1u);
      for (const Read& r : c.reads) {
        std::string expected = r.expected;
        if (const size_t at = expected.find("%s"); at != std::string::npos)
          expected.replace(at, 2, dir.File(c.part));
        for (const bool shared : {false, true})
          EXPECT_EQ(ReadRange(h, r.from, r.count, shared), expected) << r.from << "+" << r.count;
      }
      // Nothing is written into a stream with a stretch lost.
      uint8_t b = 1;
      h.SetPosition(0);
      EXPECT_EQ(h.Write(&b, 1), 0);
      EXPECT_EQ(ReadRange(h, 0, 1, false), "ok");
    }
  }
}

TEST(LostPart, AWriterIsRefusedNamingThePart) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  ASSERT_TRUE(platform::OsDeleteFile(store + "3"));
  TSFSHugeFile h(store, false, false, false, -1, Env::Default());
  EXPECT_EQ(MessageOf([&] { h.Open(false, true); }),
            "TSFSHugeFile.InternalOpen - Part file \"" + store + "3\" is missing; the storage can only be read.");
  EXPECT_EQ(test::KindRaised([&] { h.Open(false, true); }), ErrorKind::ReadOnly);
  EXPECT_EQ(h.PartCount(), 0u);
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(ReadAll(store + "2").size(), 380u);  // nothing was changed
  // Strict, the chain fails to open as before.
  TSFSHugeFile strict(store, true, false, false, -1, Env::Default());
  EXPECT_FALSE(strict.Open(false, false));
}

TEST(LostPart, FirstPartMissingFailsToOpen) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  MakeChain(store);
  ASSERT_TRUE(platform::OsDeleteFile(store));
  TSFSHugeFile h(store, true, false, false, -1, Env::Default());
  EXPECT_FALSE(h.Open(false, true));
  EXPECT_EQ(h.PartCount(), 0u);
}

// The part after a lost one is found under the name it was made with, past a
// file that held the next number when it was made; a part of another size is
// no part of this stream.
TEST(LostPart, ThePartAfterALostOneIsFoundPastTakenNames) {
  TempDir dir;
  const std::string store = dir.File("store.dat");
  WriteAll(store + "2", {9, 9, 9});  // taken when the parts are made
  MakeChain(store);                  // store.dat, store.dat1, store.dat3, store.dat4, store.dat5
  ASSERT_EQ(ReadAll(store + "5").size(), 330u);
  ASSERT_TRUE(platform::OsDeleteFile(store + "1"));
  {
    TSFSHugeFile h(store, true, false, false, -1, Env::Default());
    ASSERT_TRUE(h.Open(false, true));
    EXPECT_EQ(h.GetSize(), kLength);
    EXPECT_EQ(h.Part(2).FileName(), store + "3");
    EXPECT_EQ(ReadRange(h, 0, 100, false), "ok");
    EXPECT_EQ(ReadRange(h, 200, 250, false), "ok");
    EXPECT_EQ(ReadRange(h, 150, 1, false), "TSFSHugeFile.Read - Part file \"" + store + "1\" is missing.");
  }
  // A file of the next name that is a part of another size ends the search:
  // nothing after the lost part is known.
  {
    TSFSHugeFile other(dir.File("other.dat"), false, false, false, 480, Env::Default());
    ASSERT_TRUE(other.Open(true, false));
    const auto data = Pattern(10);
    other.WriteBuffer(data.data(), 10);
  }
  auto part = ReadAll(dir.File("other.dat"));
  ASSERT_TRUE(platform::OsDeleteFile(store + "3"));
  WriteAll(store + "3", part);
  ASSERT_TRUE(platform::OsDeleteFile(store + "4"));
  ASSERT_TRUE(platform::OsDeleteFile(store + "5"));
  TSFSHugeFile h(store, true, false, false, -1, Env::Default());
  ASSERT_TRUE(h.Open(false, true));
  EXPECT_EQ(h.GetSize(), 100);
  EXPECT_EQ(ReadRange(h, 0, 100, false), "ok");
  EXPECT_EQ(ReadRange(h, 300, 1, false), "TSFSHugeFile.Read - Part file \"" + store + "1\" is missing.");
}

// A hostile first header: parts of nearly 2^63 bytes, and a next part that is
// not there. The stretches saturate instead of wrapping around.
TEST(LostPart, HugePartSizesOfAHostileHeaderDoNotOverflow) {
  TempDir dir;
  const std::string store = dir.File("h.dat");
  for (const int64_t size : {INT64_MAX, INT64_MAX - 1, INT64_MAX / 2 + 1}) {
    SCOPED_TRACE(size);
    PartHeader header = PartHeader::Build(size);
    header.SetNextPartName("h.dat1");
    std::vector<uint8_t> bytes(header.bytes.begin(), header.bytes.end());
    bytes.resize(400, 0);
    std::memcpy(bytes.data() + 280, "AASFSSGN", 8);
    WriteAll(store, bytes);
    TSFSHugeFile h(store, true, false, false, -1, Env::Default());
    ASSERT_TRUE(h.Open(false, true));
    ASSERT_EQ(h.Faults().size(), 2u);  // the first part cut short, the second missing
    EXPECT_EQ(h.Faults()[0].From, 120);
    uint8_t b[8];
    EXPECT_EQ(h.ReadAt(0, b, 8), 8);
    EXPECT_EQ(MessageOf([&] { h.ReadAt(118, b, 8); }), "TSFSHugeFile.Read - Part file \"" + store + "\" is cut short.");
    EXPECT_EQ(MessageOf([&] { h.ReadAt(INT64_MAX - 4, b, 8); }).rfind("TSFSHugeFile.Read - Part file", 0), 0u);
  }
}
