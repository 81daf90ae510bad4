/*
 * Builds and tests a tagged digest of a page key. Building and matching both go through DigestOf,
 * so they hash the same bytes, and both wipe the digest before returning.
 */
#include "storage/engine/crypto/KeyCheck.h"

#include <cstring>

#include "storage/engine/crypto/RipeMD256.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo {

namespace {
constexpr char kTag[4] = {'P', 'K', 'C', '1'};
constexpr char kDomain[] = "Pictavo page key check";
constexpr size_t kDigestBytes = kKeyCheckSize - sizeof kTag;

THash_RipeMD256::TDigest DigestOf(const std::string& pageKey) {
  THash_RipeMD256 hash;
  // The - 1 leaves out the literal's ending zero, so 22 bytes of text are hashed ahead of the key.
  hash.Update(kDomain, sizeof kDomain - 1);
  hash.Update(pageKey.data(), pageKey.size());
  return hash.Final();
}
}  // namespace

void BuildKeyCheck(uint8_t* out, const std::string& pageKey) {
  auto digest = DigestOf(pageKey);
  std::memcpy(out, kTag, sizeof kTag);
  std::memcpy(out + sizeof kTag, digest.data(), kDigestBytes);
  SecureWipe(digest.data(), digest.size());
}

bool HasKeyCheck(const uint8_t* check) { return std::memcmp(check, kTag, sizeof kTag) == 0; }

bool KeyCheckMatches(const uint8_t* check, const std::string& pageKey) {
  // Bytes without the tag, such as an area left zero, are refused before anything is hashed.
  if (!HasKeyCheck(check)) return false;
  auto digest = DigestOf(pageKey);
  const bool same = std::memcmp(check + sizeof kTag, digest.data(), kDigestBytes) == 0;
  SecureWipe(digest.data(), digest.size());
  return same;
}

}  // namespace pictavo
