// PasswordRecord: the 172-byte record that keeps a storage's (or a stored
// file's) page key enciphered under its password. All integers little-endian.
//
//   offset  width  field
//        0     32  EncryptedKey        page key, enciphered under the password
//       32     32  EncryptedPassword   password zero-padded to 32, enciphered
//                                      under the answer; zero without question
//       64      4  KeyChecksum         CRC-16/ARC of the plain page key
//       68      4  PasswordChecksum    CRC-16/ARC of the padded password, or 0
//       72    100  EncryptedQuestion   question zero-padded to 100, enciphered
//                                      under the environment's question key;
//                                      zero without question
//
// The page key text is the 32 key bytes plus one zero byte (33 bytes; it may
// hold further zero bytes). The engine itself never reads the question
// fields back; front ends show the question as a reminder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/files/Env.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

constexpr size_t kPageKeyTextSize = 33;
constexpr size_t kMaxPasswordLength = 32;
constexpr size_t kMaxQuestionLength = 100;

struct PasswordRecord {
  static constexpr size_t kEncryptedKeyOffset = 0;
  static constexpr size_t kEncryptedPasswordOffset = 32;
  static constexpr size_t kKeyChecksumOffset = 64;
  static constexpr size_t kPasswordChecksumOffset = 68;
  static constexpr size_t kEncryptedQuestionOffset = 72;

  uint8_t EncryptedKey[32];
  uint8_t EncryptedPassword[kMaxPasswordLength];
  uint32_t KeyChecksum;
  uint32_t PasswordChecksum;
  uint8_t EncryptedQuestion[kMaxQuestionLength];

  static PasswordRecord Decode(const uint8_t* record);
  void Encode(uint8_t* record) const;
};
static_assert(PasswordRecord::kEncryptedQuestionOffset + kMaxQuestionLength == kPasswordRecordSize);

// Raises on a password over 32 or a question over 100 bytes (nothing is
// written then), and when the password is empty (a cipher cannot be keyed).
// The page key is env's random bytes, the question is enciphered under env's
// question key.
void BuildPasswordRecord(uint8_t* record, const std::string& password, const std::string& question,
                         const std::string& answer, Env& env);
// False at once for an empty password (pageKey untouched); otherwise pageKey
// becomes the 33-byte key text, meaningful only when the result is true.
bool CheckPasswordRecord(const uint8_t* record, const std::string& password, std::string& pageKey);
// The question kept in the record, deciphered under questionKey: its bytes up
// to the first zero byte (all 100 when there is none). "" when the record
// keeps no question (the field is all zero).
std::string DecodePasswordQuestion(const uint8_t* record, const std::string& questionKey);

}  // namespace pictavo
