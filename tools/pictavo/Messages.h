// What the tool tells a person when something fails, in one style:
// "pictavo: NAME: reason". The engine's messages and result codes are meant
// for the plug-in's host and for the engine's own callers; the tool turns them
// into plain words here, with the system's reason where there is one, and
// names stored entries as a person types them ("albums/cover.png").
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace pictavo {
struct StorageLayout;
}  // namespace pictavo

namespace pictavo::tool {

// "1 file", "2 files".
std::string Counted(int64_t count, const std::string& one, const std::string& many);

// How much of the original size the stored bytes take: "ratio 48.0%";
// "ratio -" when there is nothing to compare.
std::string RatioText(int64_t stored, int64_t original);

// Text as one line: control characters (bytes below 0x20 and 0x7F) as the C
// escapes \n, \r, \t and \xHH (always two digits). With backslash the
// backslash itself becomes \\, so that a listed name reads back unambiguously;
// messages keep it, as it separates the components of a stored path.
std::string Escaped(const std::string& text, bool backslash);

// A stored path as shown: without the leading separator, and with "/"
// between its components on Linux (the Windows build keeps "\").
std::string ShownName(const std::string& stored);

// An engine result code in words ("a damaged page (checksum mismatch)").
std::string EngineCodeText(int32_t code);

// The system's reason for the last failed file operation of the storage, or
// else the engine code's words: "No space left on device".
std::string WriteFailureReason(int32_t engineCode);

// Why the storage file could not be opened, found out from the file itself
// and the system's reason: "Permission denied", "in use by another process",
// "not a storage file", "part 2 of a split storage; open s.pst instead".
std::string OpenFailureReason(const std::string& store);

// The part an opened split storage lacks: "part 2 (s.pst1) is missing";
// "" when its chain of parts is whole. (The engine opens what it finds.)
std::string Shortfall(const StorageLayout& layout);

// A storage that ends before pages it uses: "the storage ends at byte N:
// 12 pages lie beyond its end (it is cut short)".
std::string CutShort(const StorageLayout& layout, int64_t pages);

// What a failure's text is about: the words for damage differ.
enum class Subject { Storage, StoredFile };

// Any failure's text for the one line on standard error: without the class
// and method the engine names, file system errors as "PATH: reason". Damage the engine found (its
// error kind) is told in the tool's words, for the storage as a whole or for
// the stored file being read; the engine's own texts are meant for the
// plug-in's host.
std::string PlainMessage(const std::exception& error, Subject subject = Subject::Storage);

// A stored file that could not be read (stored: its path): the tool's own
// words as they are, which name it; else "NAME: cannot read it: reason".
std::string EntryFailureText(const std::string& stored, const std::exception& error);

}  // namespace pictavo::tool
