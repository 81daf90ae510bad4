// Wrong passwords that pass the password record's 16-bit checksum (about one
// in 65,536 does): each test searches the candidates "wrong0", "wrong1", …
// for one that the record of its storage or entry lets through, and such a
// password must be refused like any other wrong one, before anything is read
// as trusted or written.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "tests/storage/filesystem/sfs/SfsFixture.h"
#include "tests/support/TestEnv.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
// Fixed page keys, so that every run searches the same candidates.
class FixedRandom : public ::testing::Test {
protected:
  FixedRandom() { env.Random = TestEnv::Pattern([](size_t i) { return static_cast<uint8_t>(i * 37 + 11); }); }
  TestEnv env;
};

std::string CollidingPassword(const uint8_t* record) {
  std::string key;
  for (int i = 0; i < 4000000; ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    if (CheckPasswordRecord(record, candidate, key)) return candidate;
  }
  return {};
}

constexpr size_t kHeaderAt = 280;  // page 0 of a one-part storage

std::vector<uint8_t> HeaderRecord(const std::string& name) {
  const auto bytes = ReadAll(name);
  return {bytes.begin() + kHeaderAt + 52, bytes.begin() + kHeaderAt + 52 + 172};
}

// Turns a storage into one made before key checks: the check's bytes zero
// again, the header checksum recomputed.
void DropHeaderKeyCheck(const std::string& name) {
  auto bytes = ReadAll(name);
  std::memset(bytes.data() + kHeaderAt + 236, 0, kKeyCheckSize);
  const uint32_t sum = CalcChecksum(bytes.data() + kHeaderAt + 12, 244, 0);
  for (int i = 0; i < 4; ++i) bytes[kHeaderAt + 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
  WriteAll(name, bytes);
}

std::unique_ptr<TSingleFileSystem> OpenRw(const std::string& name, const std::string& password) {
  return std::make_unique<TSingleFileSystem>(name, 2, password);
}
}  // namespace

using WrongStoragePassword = FixedRandom;

TEST_F(WrongStoragePassword, ThatPassesTheChecksumIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    int files;
    bool madeBeforeKeyChecks;
  };
  const Case cases[] = {
      {"empty storage", 0, false},
      {"storage with two files", 2, false},
      {"storage with two files, made before key checks", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir.File("s.sfs");
    {
      auto fs = std::make_unique<TSingleFileSystem>(name, 0xFFFF, "secret", "", "", 0, env);
      for (int i = 0; i < c.files; ++i) PutFile(*fs, "f" + std::to_string(i), Bytes(5000, static_cast<uint8_t>(i)));
    }
    if (c.madeBeforeKeyChecks) DropHeaderKeyCheck(name);
    const std::string wrong = CollidingPassword(HeaderRecord(name).data());
    ASSERT_FALSE(wrong.empty());
    const auto before = ReadAll(name);

    EXPECT_FALSE(CheckPassword(name, wrong));
    const std::string expected =
        "TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(name);
    EXPECT_EQ(MessageOf([&] { OpenRw(name, wrong); }), expected);
    EXPECT_EQ(MessageOf([&] { TSingleFileSystem(name, 0, wrong); }), expected);
    EXPECT_EQ(ReadAll(name), before) << "nothing written";

    // The right password still opens it; a storage made before key checks
    // gets its check once it is opened to write.
    auto fs = OpenRw(name, "secret");
    for (int i = 0; i < c.files; ++i)
      EXPECT_EQ(GetFile(*fs, "f" + std::to_string(i)), Bytes(5000, static_cast<uint8_t>(i)));
    fs.reset();
    const auto after = ReadAll(name);
    EXPECT_TRUE(HasKeyCheck(after.data() + kHeaderAt + 236));
  }
}

using WrongFilePassword = FixedRandom;

TEST_F(WrongFilePassword, ThatPassesTheChecksumIsAskedAgainAndNeverReads) {
  TempDir dir;
  const std::string name = dir.File("s.sfs");
  const auto data = Bytes(9000, 5);
  {
    auto fs = std::make_unique<TSingleFileSystem>(name, 0xFFFF, "", "", "", 0, env);
    PutFile(*fs, "own.bin", data, "inner");
  }
  auto fs = OpenRw(name, "");
  const int32_t n = FileSystemInternals::Directory(*fs).FindPath("own.bin");
  ASSERT_GE(n, 0);
  const TDIRItem entry = FileSystemInternals::Directory(*fs).ReadItem(n);
  EXPECT_TRUE(HasKeyCheck(entry.KeyCheck()));
  const std::string wrong = CollidingPassword(entry.PasswordRecord.data());
  ASSERT_FALSE(wrong.empty());

  int asked = 0;
  fs->OnPassword = [&](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) {
    ++asked;
    cancel = true;
  };
  EXPECT_FALSE(FileSystemInternals::Directory(*fs).CheckItemPassword("own.bin", wrong));
  EXPECT_EQ(fs->FileOpen("own.bin", 0, wrong), -1);
  EXPECT_EQ(asked, 1) << "the colliding password was refused and the user asked";
  EXPECT_EQ(GetFile(*fs, "own.bin", "inner"), data);

  // An entry made before key checks cannot tell such a password from the
  // right one: it may be read with a password that passes, never written.
  TDIRItem old = entry;
  std::memset(old.KeyCheck(), 0, kKeyCheckSize);
  FileSystemInternals::Directory(*fs).WriteItem(n, old);
  EXPECT_EQ(fs->FileOpen("own.bin", 2, "inner"), -1);
  EXPECT_EQ(GetFile(*fs, "own.bin", "inner"), data);
}
