// Key check: 20 bytes kept beside a password record that tell for certain
// whether a page key is the one the record was built with. The record's own
// check is a 16-bit checksum of the page key, so about one wrong password in
// 65,536 passes it and yields a wrong page key; pages enciphered or read with
// that key are garbage, and a storage written with it is destroyed for the
// right password.
//
//   offset  width  field
//        0      4  Tag     "PKC1"; all zero where no check was written
//        4     16  Digest  the first 16 bytes of RIPEMD-256 over the text
//                          "Pictavo page key check" followed by the 33-byte
//                          page key text
//
// A wrong page key that passed the record's checksum matches the digest with
// probability 2^-128. The check lies in bytes that older writers leave zero
// (the storage header's reserved bytes 236..255, a directory entry's
// reserved bytes 492..511), so it is ignored by every reader that does not
// know it, and a storage or entry made before it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/format/StorageFormat.h"

namespace pictavo {

// Writes the check of pageKey (the 33-byte key text) to out.
void BuildKeyCheck(uint8_t* out, const std::string& pageKey);
// True when the bytes carry a check (its tag), whatever its digest.
bool HasKeyCheck(const uint8_t* check);
// True when the bytes carry a check and pageKey matches it.
bool KeyCheckMatches(const uint8_t* check, const std::string& pageKey);

}  // namespace pictavo
