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
  return std::make_unique<TSingleFileSystem>(name, 2, password, "", "", 0, Env::Default());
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

    EXPECT_FALSE(CheckPassword(name, wrong, Env::Default()));
    const std::string expected =
        "TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(name);
    EXPECT_EQ(MessageOf([&] { OpenRw(name, wrong); }), expected);
    EXPECT_EQ(MessageOf([&] { TSingleFileSystem(name, 0, wrong, "", "", 0, Env::Default()); }), expected);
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

// Every storage made with a password carries its key check from the start,
// split or not, so that no later writer adds one for a key it cannot verify.
TEST_F(WrongStoragePassword, EveryStorageMadeWithAPasswordHasItsKeyCheck) {
  TempDir dir;
  for (int64_t partSize : {int64_t{-1}, int64_t{1} << 20}) {
    SCOPED_TRACE(partSize);
    const std::string name = dir.File("s" + std::to_string(partSize) + ".sfs");
    TSingleFileSystem::CreateStorage(name, "secret", "", "", 0, partSize, Env::Default());
    const auto bytes = ReadAll(name);
    EXPECT_TRUE(HasKeyCheck(bytes.data() + kHeaderAt + 236));
    const std::string wrong = CollidingPassword(HeaderRecord(name).data());
    ASSERT_FALSE(wrong.empty());
    EXPECT_FALSE(CheckPassword(name, wrong, Env::Default())) << "the empty storage tells the wrong password already";
  }
}

// A storage made before key checks whose key nothing can verify (it has no
// entry, or its first directory page is not one) is not given a check on the
// strength of a password that merely passed the record: that check would lock
// the right password out.
TEST_F(WrongStoragePassword, AnUnverifiedKeyIsGivenNoKeyCheck) {
  TempDir dir;
  const std::string name = dir.File("s.sfs");
  { TSingleFileSystem fs(name, 0xFFFF, "secret", "", "", 0, env); }
  DropHeaderKeyCheck(name);
  const std::string wrong = CollidingPassword(HeaderRecord(name).data());
  ASSERT_FALSE(wrong.empty());
  const auto empty = ReadAll(name);
  for (const std::string& password : {wrong, std::string("secret")}) {
    OpenRw(name, password).reset();
    EXPECT_EQ(ReadAll(name), empty) << "no entry: nothing tells " << password << " right or wrong";
  }

  // With entries, but a first directory page zeroed: its zeros are plausible
  // entries under any key, and must not verify one.
  {
    auto fs = OpenRw(name, "secret");
    PutFile(*fs, "f", Bytes(100));
  }
  auto bytes = ReadAll(name);
  int32_t dirPage = 0;
  std::memcpy(&dirPage, bytes.data() + kHeaderAt + 40, 4);
  std::memset(bytes.data() + PageAt(dirPage), 0, 4096);
  WriteAll(name, bytes);
  EXPECT_NE(MessageOf([&] { OpenRw(name, wrong); }), "");
  EXPECT_EQ(ReadAll(name), bytes) << "nothing written";
}

// A caller that learns the password from the storage itself (whether it is
// encrypted, its reminder question) opens the storage once: the source sees
// the header of that open file, and its password is checked there, with the
// same refusal as a password given up front.
TEST_F(WrongStoragePassword, FromTheOpenStorageIsCheckedOnThatOneOpen) {
  TempDir dir;
  const std::string plain = dir.File("plain.sfs");
  const std::string locked = dir.File("locked.sfs");
  {
    TSingleFileSystem p(plain, 0xFFFF, "", "", "", 0, env);
    PutFile(p, "f", Bytes(5000, 1));
    TSingleFileSystem l(locked, 0xFFFF, "secret", "", "", 0, env);
    PutFile(l, "f", Bytes(5000, 2));
  }
  DropHeaderKeyCheck(locked);
  const std::string wrong = CollidingPassword(HeaderRecord(locked).data());
  ASSERT_FALSE(wrong.empty());
  int opens = 0;
  env.Parts = [&](const std::string& n, bool ro, bool ex, bool inMemory) {
    ++opens;
    return Env::Default().NewPartFile(n, ro, ex, inMemory);
  };
  struct Case {
    const char* what;
    std::string name;
    std::string password;
    bool opens;
    uint8_t fill;
  };
  const Case cases[] = {
      {"not encrypted", plain, "", true, 1},
      {"right password", locked, "secret", true, 2},
      {"wrong one that passes the record", locked, wrong, false, 0},
      {"none for an encrypted storage", locked, "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = ReadAll(c.name);
    opens = 0;
    int asked = 0;
    uint8_t encryption = 9;
    const auto source = [&](const StorageHeader& header) {
      ++asked;
      encryption = header.EncryptionType();
      return c.password;
    };
    if (c.opens) {
      TSingleFileSystem fs(c.name, 2, source, env);
      EXPECT_EQ(GetFile(fs, "f", ""), Bytes(5000, c.fill));
    } else {
      EXPECT_EQ(MessageOf([&] { TSingleFileSystem(c.name, 2, source, env); }),
                "TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(c.name));
      EXPECT_EQ(ReadAll(c.name), before) << "nothing written";
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(encryption, c.name == plain ? 0 : 1);
    EXPECT_EQ(opens, 1) << "one open of the storage file";
  }
  // A verified key gives the old storage its check, as the other way does;
  // and a source that raises leaves nothing open behind it.
  EXPECT_TRUE(HasKeyCheck(ReadAll(locked).data() + kHeaderAt + 236));
  struct Refused {};
  EXPECT_THROW(TSingleFileSystem(locked, 0x12, [](const StorageHeader&) -> std::string { throw Refused{}; }, env),
               Refused);
  TSingleFileSystem again(locked, 0x12, "secret", "", "", 0, env);
}
