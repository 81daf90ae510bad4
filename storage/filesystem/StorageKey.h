// Whether the page key recovered from a storage's password record is the
// storage's own. The record's 16-bit checksum lets about one wrong password
// in 65,536 through, with a wrong page key; nothing may be read as trusted or
// written with such a key. Two tests, cheapest certain one first:
// - the header's key check (KeyCheck.h), in every storage made with a
//   password since key checks exist: a wrong key passes with probability
//   2^-128;
// - for a storage made before, the first directory page: deciphered with the
//   right key its entries hold a parent that is the root or an entry number,
//   a map page that is none or a page of the file, a size from 0 to what the
//   file's pages can hold, and a terminated name. Deciphered with a wrong key
//   each entry is 16-byte blocks of noise, and one entry passes with
//   probability at most 2^-48 (parent: (DirItemCount + 1) / 2^32, at most
//   2^-12 up to a million entries; map page: (FilePageCount + 1) / 2^32, at
//   most 2^-8 up to 64 GiB; size: FilePageCount * 4064 / 2^64, at most
//   2^-28); the key is taken as wrong only when no entry of the page passes,
//   so that one damaged entry does not turn the right password away.
// A storage made before key checks that has no directory page holds nothing
// to test: its key stays unverified (it also holds nothing to lose).
#pragma once

#include <string>

#include "storage/engine/pages/PageFileManager.h"

namespace pictavo {

enum class TKeyTrust { Verified, Wrong, Unverified };

TKeyTrust StorageKeyTrust(TPageFileManager& pageFile, const std::string& pageKey);

}  // namespace pictavo
