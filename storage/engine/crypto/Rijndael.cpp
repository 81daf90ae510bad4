#include "storage/engine/crypto/Rijndael.h"

#include <array>
#include <cstring>
#include <mutex>

#include "common/Error.h"
#include "storage/engine/crypto/RipeMD256.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo {

void TCipher::InitKey(const std::string& keyText) {
  auto digest = THash_RipeMD256::Digest(keyText.data(), keyText.size());
  WipeOnExit wipe(digest.data(), digest.size());
  // The digest is the key itself: it is wiped on leaving, and nothing that
  // follows depends on its bytes.
  Init(digest.data(), digest.size(), nullptr);
}

void TCipher::Protect() const {
  if (!FInitialized) throw Exception(std::string(ClassName()) + " is not initialized call Init() or InitKey() before.");
}

void TCipher::EncodeBuffer(const void* source, void* dest, size_t size) {
  Protect();
  DoEncode(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size);
}

void TCipher::DecodeBuffer(const void* source, void* dest, size_t size) {
  Protect();
  DoDecode(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size);
}

namespace {

// The derived keys of one key text. Held in fixed arrays so that no copy of a
// key text or round key is left behind in freed heap memory.
struct CachedKey {
  uint8_t KeyText[TCipher_Rijndael::kMaxCachedKeyText];
  size_t Length;
  uint64_t LastUse;  // 0: slot empty
  rijndael::KeySchedule Keys;
  uint8_t Vector[rijndael::kBlockSize];
};

// Least recently used replacement over a handful of slots: a storage uses one
// page key, plus the password and the odd stored file with its own key.
// One cache for the process, locked by its users: an object with a destructor
// in thread-local storage is destroyed after that storage is freed when a
// thread of a MinGW build ends, and the wipe would write into freed memory.
class KeyCache {
public:
  ~KeyCache() { Clear(); }
  void Clear() { SecureWipe(FSlots.data(), sizeof(FSlots)); }

  const CachedKey* Find(const std::string& keyText) {
    for (auto& slot : FSlots)
      if (slot.LastUse != 0 && SameText(slot, keyText)) {
        slot.LastUse = ++FClock;
        return &slot;
      }
    return nullptr;
  }

  void Store(const std::string& keyText, const rijndael::KeySchedule& keys, const uint8_t* vector) {
    CachedKey* victim = &FSlots[0];
    for (auto& slot : FSlots)
      if (slot.LastUse < victim->LastUse) victim = &slot;
    SecureWipe(victim, sizeof(*victim));
    std::memcpy(victim->KeyText, keyText.data(), keyText.size());
    victim->Length = keyText.size();
    victim->Keys = keys;
    std::memcpy(victim->Vector, vector, rijndael::kBlockSize);
    victim->LastUse = ++FClock;
  }

private:
  // Compares all bytes whatever the first difference, so the time taken tells
  // nothing about how much of a key text matched.
  static bool SameText(const CachedKey& slot, const std::string& text) {
    if (slot.Length != text.size()) return false;
    uint8_t diff = 0;
    for (size_t i = 0; i < text.size(); ++i) diff |= slot.KeyText[i] ^ static_cast<uint8_t>(text[i]);
    return diff == 0;
  }

  std::array<CachedKey, 6> FSlots{};
  uint64_t FClock = 0;
};

std::mutex& KeyCacheMutex() {
  static std::mutex mutex;
  return mutex;
}

KeyCache& ProcessKeyCache() {
  static KeyCache cache;
  return cache;
}

}  // namespace

void ClearCipherKeyCache() {
  std::lock_guard<std::mutex> lock(KeyCacheMutex());
  ProcessKeyCache().Clear();
}

TCipher_Rijndael::TCipher_Rijndael(const std::string& keyText, TKeyCacheUse cache) : FCacheUse(cache) {
  ClearRegisters();
  if (!keyText.empty()) InitKey(keyText);
}

TCipher_Rijndael::~TCipher_Rijndael() {
  SecureWipe(&FKeys, sizeof(FKeys));
  SecureWipe(FVector, sizeof(FVector));
  SecureWipe(FFeedback, sizeof(FFeedback));
}

// Initial vector and feedback all 0xFF, round keys zero, unkeyed.
void TCipher_Rijndael::ClearRegisters() {
  SecureWipe(&FKeys, sizeof(FKeys));
  std::memset(FVector, 0xFF, sizeof(FVector));
  std::memset(FFeedback, 0xFF, sizeof(FFeedback));
  FInitialized = false;
}

void TCipher_Rijndael::InitKey(const std::string& keyText) {
  bool cacheable = FCacheUse == TKeyCacheUse::Use && keyText.size() <= kMaxCachedKeyText;
  if (cacheable) {
    std::lock_guard<std::mutex> lock(KeyCacheMutex());
    if (const CachedKey* hit = ProcessKeyCache().Find(keyText)) {
      FKeys = hit->Keys;  // replaces every byte of the old schedule
      std::memcpy(FVector, hit->Vector, sizeof(FVector));
      std::memcpy(FFeedback, FVector, sizeof(FFeedback));
      FInitialized = true;
      return;
    }
  }
  // Derived outside the lock: other threads' keys need not wait for this one.
  TCipher::InitKey(keyText);
  if (cacheable) {
    std::lock_guard<std::mutex> lock(KeyCacheMutex());
    ProcessKeyCache().Store(keyText, FKeys, FVector);
  }
}

void TCipher_Rijndael::Init(const void* key, size_t size, const void* iv) {
  if (size != rijndael::kKeySize) throw Exception("TCipher_Rijndael.Init - key size should be 32 bytes.", ErrorKind::Damaged);
  ClearRegisters();
  rijndael::ExpandKey(static_cast<const uint8_t*>(key), FKeys);
  if (iv != nullptr)
    std::memcpy(FVector, iv, sizeof(FVector));
  else
    rijndael::EncipherBlock(FKeys, FVector, FVector);
  std::memcpy(FFeedback, FVector, sizeof(FFeedback));
  FInitialized = true;
}

void TCipher_Rijndael::ResetFeedback() { std::memcpy(FFeedback, FVector, sizeof(FFeedback)); }

void TCipher_Rijndael::DoEncode(const uint8_t* source, uint8_t* dest, size_t size) {
  rijndael::EncodeBuffer(FKeys, FFeedback, source, dest, size);
}

void TCipher_Rijndael::DoDecode(const uint8_t* source, uint8_t* dest, size_t size) {
  rijndael::DecodeBuffer(FKeys, FFeedback, source, dest, size);
}

}  // namespace pictavo
