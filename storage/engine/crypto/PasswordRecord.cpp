/*
 * Creates and opens the record that ties a random page key to a password. BuildPasswordRecord
 * enciphers a new key under the password and, when both a question and an answer are given, also
 * keeps the password under the answer. CheckPasswordRecord reverses the first step and tests the
 * deciphered key against the stored checksum. DecodePasswordQuestion reads only the question field
 * and needs no password.
 */
#include "storage/engine/crypto/PasswordRecord.h"

#include <cstring>

#include "common/Error.h"
#include "common/LittleEndian.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/Rijndael.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo {

namespace {

// Wipes a decoded record (it briefly holds the plain password) on every path.
struct ScopedRecord {
  // Zeroed at the start, so padding and the optional fields are zero unless BuildPasswordRecord
  // fills them.
  PasswordRecord Fields{};
  ~ScopedRecord() { SecureWipe(&Fields, sizeof(Fields)); }
};

}  // namespace

PasswordRecord PasswordRecord::Decode(const uint8_t* record) {
  PasswordRecord r;
  std::memcpy(r.EncryptedKey, record + kEncryptedKeyOffset, sizeof(r.EncryptedKey));
  std::memcpy(r.EncryptedPassword, record + kEncryptedPasswordOffset, sizeof(r.EncryptedPassword));
  r.KeyChecksum = le::GetU32(record + kKeyChecksumOffset);
  r.PasswordChecksum = le::GetU32(record + kPasswordChecksumOffset);
  std::memcpy(r.EncryptedQuestion, record + kEncryptedQuestionOffset, sizeof(r.EncryptedQuestion));
  return r;
}

void PasswordRecord::Encode(uint8_t* record) const {
  std::memcpy(record + kEncryptedKeyOffset, EncryptedKey, sizeof(EncryptedKey));
  std::memcpy(record + kEncryptedPasswordOffset, EncryptedPassword, sizeof(EncryptedPassword));
  le::PutU32(record + kKeyChecksumOffset, KeyChecksum);
  le::PutU32(record + kPasswordChecksumOffset, PasswordChecksum);
  std::memcpy(record + kEncryptedQuestionOffset, EncryptedQuestion, sizeof(EncryptedQuestion));
}

void BuildPasswordRecord(uint8_t* record, const std::string& password, const std::string& question,
                         const std::string& answer, Env& env) {
  if (password.size() > kMaxPasswordLength)
    throw Exception("Password length should be shorter then " + std::to_string(kMaxPasswordLength));
  if (question.size() > kMaxQuestionLength)
    throw Exception("Question length should be shorter then " + std::to_string(kMaxQuestionLength));

  uint8_t pageKey[32];
  WipeOnExit wipeKey(pageKey, sizeof(pageKey));
  env.RandomBytes(pageKey, sizeof(pageKey));

  // Built aside and copied out at the end, so a failure leaves the record alone.
  ScopedRecord r;
  r.Fields.KeyChecksum = Crc16Arc(pageKey, sizeof(pageKey));
  // An empty password leaves the cipher without a key, and EncodeBuffer then throws before the
  // caller's record is touched.
  TCipher_Rijndael(password).EncodeBuffer(pageKey, r.Fields.EncryptedKey, sizeof(pageKey));
  if (!question.empty() && !answer.empty()) {
    std::memcpy(r.Fields.EncryptedQuestion, question.data(), question.size());
    // Enciphers the whole 100-byte field in place, zero padding included, so the ciphertext does
    // not show the question's length.
    TCipher_Rijndael(env.QuestionKey())
        .EncodeBuffer(r.Fields.EncryptedQuestion, r.Fields.EncryptedQuestion, sizeof(r.Fields.EncryptedQuestion));
    std::memcpy(r.Fields.EncryptedPassword, password.data(), password.size());
    // Must come before the next step, which overwrites the padded password with its ciphertext.
    r.Fields.PasswordChecksum = Crc16Arc(r.Fields.EncryptedPassword, sizeof(r.Fields.EncryptedPassword));
    TCipher_Rijndael(answer).EncodeBuffer(r.Fields.EncryptedPassword, r.Fields.EncryptedPassword,
                                          sizeof(r.Fields.EncryptedPassword));
  }
  r.Fields.Encode(record);
}

bool CheckPasswordRecord(const uint8_t* record, const std::string& password, std::string& pageKey) {
  // Without this return the unkeyed cipher would throw in DecodeBuffer instead of reporting a
  // mismatch.
  if (password.empty()) return false;
  ScopedRecord r;
  r.Fields = PasswordRecord::Decode(record);
  // Whatever the string held before is wiped before it is resized.
  SecureWipe(pageKey.data(), pageKey.size());
  // Only the first 32 of the 33 bytes are deciphered into; the last keeps the zero set here.
  pageKey.assign(kPageKeyTextSize, '\0');
  auto* key = reinterpret_cast<uint8_t*>(pageKey.data());
  TCipher_Rijndael(password).DecodeBuffer(r.Fields.EncryptedKey, key, sizeof(r.Fields.EncryptedKey));
  return CheckChecksum(key, sizeof(r.Fields.EncryptedKey), 1, r.Fields.KeyChecksum);
}

std::string DecodePasswordQuestion(const uint8_t* record, const std::string& questionKey) {
  const uint8_t* field = record + PasswordRecord::kEncryptedQuestionOffset;
  bool kept = false;
  // Tests the stored bytes before deciphering, since deciphering an all-zero field would give
  // meaningless text rather than an empty question.
  for (size_t i = 0; i < kMaxQuestionLength; ++i) kept = kept || field[i] != 0;
  if (!kept) return {};
  uint8_t plain[kMaxQuestionLength];
  TCipher_Rijndael(questionKey).DecodeBuffer(field, plain, sizeof(plain));
  // A 5-byte question stops at the padding with length 5; one of 100 bytes has no padding, so the
  // size bound ends the loop.
  size_t length = 0;
  while (length < sizeof(plain) && plain[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(plain), length);
}

}  // namespace pictavo
