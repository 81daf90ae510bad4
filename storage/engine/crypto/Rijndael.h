// The page cipher. A cipher object is made from a key text, enciphers or
// deciphers one buffer and dies; nothing carries over between buffers.
//
// Keying (InitKey): K = RIPEMD-256(all bytes of the key text), the round keys
// come from K by the system's expansion (RijndaelCore.h), and the initial
// vector is F0 = E(16 bytes 0xFF). Every buffer starts with feedback F0.
//
// Deriving K, the schedules and F0 costs about as much as a few dozen blocks,
// so TCipher_Rijndael keeps them for the last few key texts in a small cache
// of the process, wiped when the process ends or on ClearCipherKeyCache. A key
// text longer than kMaxCachedKeyText is never cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/engine/crypto/RijndaelCore.h"

namespace pictavo {

// The common part of the system's ciphers: key texts through the hash class
// (THash_RipeMD256), the keyed state and the refusal to work unkeyed.
class TCipher {
public:
  virtual ~TCipher() = default;
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  virtual const char* ClassName() const = 0;

  // Hashes the key text and keys the cipher with the digest, no initial vector.
  virtual void InitKey(const std::string& keyText);
  // Keys the cipher; with iv null the initial vector becomes E(0xFF...).
  virtual void Init(const void* key, size_t size, const void* iv) = 0;

  bool Initialized() const { return FInitialized; }

  // Mode 0; source may equal dest. Unkeyed use raises.
  void EncodeBuffer(const void* source, void* dest, size_t size);
  void DecodeBuffer(const void* source, void* dest, size_t size);

protected:
  TCipher() = default;
  virtual void DoEncode(const uint8_t* source, uint8_t* dest, size_t size) = 0;
  virtual void DoDecode(const uint8_t* source, uint8_t* dest, size_t size) = 0;

  bool FInitialized = false;

private:
  void Protect() const;
};

// Whether a cipher may take its derived keys from, and leave them in, the cache.
enum class TKeyCacheUse { Use, Bypass };

class TCipher_Rijndael final : public TCipher {
public:
  static constexpr size_t kMaxCachedKeyText = 64;

  // An empty key text leaves the cipher unkeyed.
  explicit TCipher_Rijndael(const std::string& keyText, TKeyCacheUse cache = TKeyCacheUse::Use);
  ~TCipher_Rijndael() override;

  const char* ClassName() const override { return "TCipher_Rijndael"; }
  void InitKey(const std::string& keyText) override;
  void Init(const void* key, size_t size, const void* iv) override;
  // The next buffer starts from F0 again, as with a fresh object of the same
  // key: one object serves many pages without keying each anew.
  void ResetFeedback();

protected:
  void DoEncode(const uint8_t* source, uint8_t* dest, size_t size) override;
  void DoDecode(const uint8_t* source, uint8_t* dest, size_t size) override;

private:
  void ClearRegisters();

  TKeyCacheUse FCacheUse;
  rijndael::KeySchedule FKeys;
  uint8_t FVector[rijndael::kBlockSize];
  uint8_t FFeedback[rijndael::kBlockSize];
};

// Wipes and empties the cache of derived keys.
void ClearCipherKeyCache();

}  // namespace pictavo
