// The bytes of a password. The cipher keys with a password's bytes as they
// are (an 8-bit text), and the plug-in is given its passwords by the host as
// 8-bit texts in the ANSI code page of the Windows it runs on. So that a
// password typed as the same characters opens a storage in every front end,
// each front end hands the cipher what the plug-in would get: the characters
// typed, converted to the storage's code page (the Env's code page of names:
// the ANSI code page on Windows unless one is chosen, 1252 elsewhere). The
// front ends read what the author typed as Unicode (UTF-8 or UTF-16) and
// convert it here, and only here.
// - ASCII is the same bytes in every code page of the storages, so passwords
//   of ASCII characters key the cipher exactly as they always did.
// - A character the code page cannot hold is refused, never replaced by a
//   look-alike: a password with it could not be typed to the plug-in.
// - UTF-8 input that is no valid UTF-8 is taken as bytes already in the code
//   page (a password file written in an ANSI editor), as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/files/CodePage.h"

namespace pictavo::authoring {

// The password typed as UTF-8 (or as code-page bytes, see above), in the code
// page; nothing when a character has no place there.
std::optional<std::string> TryPasswordBytes(std::string_view typed, const CodePage& page);
// The password typed as UTF-16, in the code page; nothing when a character
// has no place there (or a surrogate is unpaired).
std::optional<std::string> TryPasswordBytes(std::u16string_view typed, const CodePage& page);

// The same; raises the common error with PasswordNotHeld's words.
std::string PasswordBytes(std::string_view typed, const CodePage& page);
std::string PasswordBytes(std::u16string_view typed, const CodePage& page);

// "the password holds a character that code page N cannot hold; the plug-in
// is given passwords in that code page"
std::string PasswordNotHeld(const CodePage& page);

}  // namespace pictavo::authoring
