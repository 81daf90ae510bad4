#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/Rijndael.h"
#include "tests/support/Messages.h"
#include "tests/support/TestEnv.h"

using namespace pictavo;

namespace {

using Record = std::vector<uint8_t>;

// Page key bytes with zeros among them, as random keys may have.
std::vector<uint8_t> FixedKey() {
  std::vector<uint8_t> key(32);
  // Byte 0 is 0, so code that took the key for a C string would see an empty one.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37);
  return key;
}

// An environment whose random bytes are FixedKey().
struct FixedRandom : test::TestEnv {
  FixedRandom() {
    Random = Pattern([key = FixedKey()](size_t i) { return key[i % key.size()]; });
  }
};

Record Build(Env& env, const std::string& password, const std::string& question = "",
             const std::string& answer = "") {
  // The 0xAB filling exposes bytes the builder does not write: a field expected to be zero must
  // have been cleared by it.
  Record record(kPasswordRecordSize, 0xAB);
  BuildPasswordRecord(record.data(), password, question, answer, env);
  return record;
}

uint32_t LE32(const Record& r, size_t at) {
  return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

// Deciphers `size` record bytes at `at` with a fresh cipher from the key text.
std::vector<uint8_t> Decipher(const Record& r, size_t at, size_t size, const std::string& keyText) {
  std::vector<uint8_t> out(size);
  // Every field starts a chain of its own. A cipher object that had already decoded one field
  // would carry its feedback into the next and give wrong bytes.
  TCipher_Rijndael(keyText).DecodeBuffer(r.data() + at, out.data(), size);
  return out;
}

std::vector<uint8_t> Padded(const std::string& text, size_t size) {
  std::vector<uint8_t> out(size);
  // The text must not be longer than size; the rest of the vector is already zero.
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

bool AllZero(const Record& r, size_t from, size_t to) {
  return std::all_of(r.begin() + from, r.begin() + to, [](uint8_t b) { return b == 0; });
}

using pictavo::test::MessageOf;

}  // namespace

TEST(PasswordRecord, Crc16ArcCheckValue) { EXPECT_EQ(Crc16Arc("123456789", 9), 0xBB3D); }

TEST(PasswordRecord, FieldsWithQuestionAndAnswer) {
  FixedRandom fixed;
  const std::string password = "secret", question = "Name of the cat?", answer = "Tom";
  Record r = Build(fixed, password, question, answer);

  // Bytes 0 to 31 hold the page key and 32 to 63 the password. The two checksums at 64 and 68 are
  // taken over the plain bytes, the password's including its zero padding up to 32. The question
  // fills 72 to 171.
  EXPECT_EQ(Decipher(r, 0, 32, password), FixedKey());
  EXPECT_EQ(LE32(r, 64), Crc16Arc(FixedKey().data(), 32));
  EXPECT_EQ(Decipher(r, 32, 32, answer), Padded(password, 32));
  EXPECT_EQ(LE32(r, 68), Crc16Arc(Padded(password, 32).data(), 32));
  EXPECT_EQ(Decipher(r, 72, 100, fixed.QuestionKey()), Padded(question, 100));
}

TEST(PasswordRecord, QuestionFieldsStayZeroUnlessQuestionAndAnswerAreGiven) {
  FixedRandom fixed;
  // One missing part is enough to leave out the password copy, its checksum and the question,
  // while the page key and its checksum are written in each case.
  const std::pair<std::string, std::string> cases[] = {{"Question?", ""}, {"", "answer"}, {"", ""}};
  for (const auto& [question, answer] : cases) {
    SCOPED_TRACE(question + "/" + answer);
    Record r = Build(fixed, "pw", question, answer);
    EXPECT_EQ(Decipher(r, 0, 32, "pw"), FixedKey());
    EXPECT_EQ(LE32(r, 64), Crc16Arc(FixedKey().data(), 32));
    EXPECT_TRUE(AllZero(r, 32, 64));
    EXPECT_TRUE(AllZero(r, 68, kPasswordRecordSize));
  }
}

TEST(PasswordRecord, LengthLimits) {
  struct Case {
    size_t password, question;
    const char* message;  // null: accepted
  };
  // Lengths of exactly 32 and 100 are still accepted. An empty password is refused by the cipher,
  // which cannot be keyed with an empty text, and this too must happen before the record is
  // touched.
  const Case cases[] = {
      {32, 100, nullptr},
      {33, 0, "Password length should be shorter then 32"},
      {1, 101, "Question length should be shorter then 100"},
      {0, 0, "TCipher_Rijndael is not initialized call Init() or InitKey() before."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.password) + "/" + std::to_string(c.question));
    Record record(kPasswordRecordSize, 0xAB);
    // Message texts are compared to the letter, so rewording one in the engine breaks this test.
    std::string message = MessageOf([&] {
      BuildPasswordRecord(record.data(), std::string(c.password, 'p'), std::string(c.question, 'q'), "a",
                          Env::Default());
    });
    if (c.message) {
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(record, Record(kPasswordRecordSize, 0xAB)) << "a refused record must stay untouched";
    } else {
      EXPECT_EQ(message, "(nothing raised)");
      std::string key;
      EXPECT_TRUE(CheckPasswordRecord(record.data(), std::string(c.password, 'p'), key));
    }
  }
}

TEST(PasswordRecord, RightPasswordRecoversThePageKeyText) {
  FixedRandom fixed;
  Record r = Build(fixed, "open sesame", "Q", "A");
  // The old content must be replaced, not appended to.
  std::string key = "old";
  ASSERT_TRUE(CheckPasswordRecord(r.data(), "open sesame", key));
  ASSERT_EQ(key.size(), kPageKeyTextSize);
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 32), FixedKey());
  // The key text goes on after the 32 key bytes with a zero, so it has to be handled by its
  // length.
  EXPECT_EQ(key[32], '\0');
}

TEST(PasswordRecord, WrongOrEmptyPasswordFails) {
  Record r = Build(Env::Default(), "open sesame");
  std::string key = "untouched";
  EXPECT_FALSE(CheckPasswordRecord(r.data(), "", key));
  // An empty password returns before the key is written, but a wrong one below leaves a full-sized
  // text in it. Callers must go by the result, not by whether the key changed.
  EXPECT_EQ(key, "untouched");
  for (const char* wrong : {"open sesam", "Open sesame", "open sesame!"}) {
    EXPECT_FALSE(CheckPasswordRecord(r.data(), wrong, key)) << wrong;
    EXPECT_EQ(key.size(), kPageKeyTextSize);
  }
}

TEST(PasswordRecord, SystemGeneratorGivesEveryRecordItsOwnKey) {
  Record a = Build(Env::Default(), "same"), b = Build(Env::Default(), "same");
  // Under one password, equal page keys would give equal first 32 bytes, so a difference here
  // means different keys.
  EXPECT_NE(Record(a.begin(), a.begin() + 32), Record(b.begin(), b.begin() + 32));
  std::string keyA, keyB;
  ASSERT_TRUE(CheckPasswordRecord(a.data(), "same", keyA));
  ASSERT_TRUE(CheckPasswordRecord(b.data(), "same", keyB));
  EXPECT_NE(keyA, keyB);
}

TEST(PasswordRecord, InjectedRandomBytesGiveIdenticalRecords) {
  FixedRandom fixed;
  const Record a = Build(fixed, "pw", "Q?", "A");
  EXPECT_EQ(Build(fixed, "pw", "Q?", "A"), a);
  EXPECT_NE(Build(Env::Default(), "pw", "Q?", "A"), a) << "the system's generator gives a key of its own";
}

TEST(PasswordRecord, RandomBytesFillLargeBuffers) {
  std::vector<uint8_t> a(1 << 20), b(1 << 20);
  Env::Default().RandomBytes(a.data(), a.size());
  Env::Default().RandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  // Zero bytes must occur, as a key may contain them. The upper limit catches a buffer filled only
  // in part: 8192 untouched bytes, 1/128 of the whole, already exceed it.
  EXPECT_GT(std::count(a.begin(), a.end(), 0), 0);  // about 4096 zero bytes expected
  EXPECT_LT(std::count(a.begin(), a.end(), 0), 8192);
}

TEST(PasswordRecord, TheEnvironmentsQuestionKeyEnciphersTheQuestion) {
  const std::string builtIn = Env::Default().QuestionKey();
  // Questions in existing records can be read only with the key text that enciphered them, so the
  // built-in one is pinned here.
  EXPECT_EQ(builtIn, "q7#Lm2Vx9&Rt4pZ!w");

  FixedRandom fixed;
  const Record before = Build(fixed, "pw", "Q?", "A");
  EXPECT_EQ(Decipher(before, 72, 100, builtIn), Padded("Q?", 100));
  fixed.QuestionKeyText = "another key text!";
  const Record after = Build(fixed, "pw", "Q?", "A");
  EXPECT_EQ(Decipher(after, 72, 100, "another key text!"), Padded("Q?", 100));
  // Only the question depends on this key text; everything before byte 72 must stay the same.
  EXPECT_EQ(Record(before.begin(), before.begin() + 72), Record(after.begin(), after.begin() + 72));
}

// The question field of a record made with the built-in question key, for
// "Name of the cat?": the bytes a reader meets in storages made anywhere.
TEST(PasswordRecord, DecodesTheQuestionOfAKnownField) {
  const char* hex =
      "6dc99eb6be1ec5bba62b4b866b59685a77e1f4f6e9c54b3ae323b49eb1f7e323b90e72a6e198c49de65c2ef95168f6d3"
      "cb328d9d36d1f50045f961f83ec22ba9e07dd6e858f253e5b7137e6e9e1ef9eb8cbf7e5b0d5bdfbb34f721e29310f4a1abc97bee";
  Record r(kPasswordRecordSize, 0);
  for (size_t i = 0; i < 100; ++i) r[72 + i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  EXPECT_EQ(DecodePasswordQuestion(r.data(), Env::Default().QuestionKey()), "Name of the cat?");
}

TEST(PasswordRecord, DecodedQuestionIsWhatWasBuilt) {
  FixedRandom fixed;
  const std::string longest(kMaxQuestionLength, 'q');  // fills the field: no zero ends it
  for (const std::string& question : {std::string("Q?"), longest}) {
    const Record r = Build(fixed, "pw", question, "answer");
    EXPECT_EQ(DecodePasswordQuestion(r.data(), fixed.QuestionKey()), question);
    EXPECT_NE(DecodePasswordQuestion(r.data(), "another key text!"), question);
  }
  // No question kept: the field is zero, and no key deciphers it into one.
  EXPECT_EQ(DecodePasswordQuestion(Build(fixed, "pw", "Q?", "").data(), fixed.QuestionKey()), "");
}
