#include "tools/pictavo/Messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "authoring/Failure.h"
#include "common/Error.h"
#include "storage/files/PartHeader.h"
#include "storage/format/FileNames.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "tools/pictavo/Options.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
// Every part file begins with a part header of kPartHeaderSize bytes: its
// signature, the greatest part size and the next part's file name. The first
// part's header is followed by the storage header, whose signature follows.
constexpr char kPartSignature[] = "AAMVHFSS";
constexpr char kStorageSignature[] = "AASFSSGN";
// The name field takes bytes 16 to 276 of a part header, counted from where that header begins.
constexpr size_t kNextNameOffset = 16;
constexpr size_t kNextNameWidth = 261;

// Reads up to count bytes at offset; fewer at the end of the file.
std::string ReadAt(const std::string& file, int64_t offset, size_t count) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(offset);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Cut to what was really read, so callers can tell a short file by the size; an offset past the
  // end gives an empty string.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// With a start position of 0, rfind tries only the beginning and does not search the rest of the
// text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string FileNameOf(const std::string& path) { return ExtractFileName(path); }

// The next part's name in the part header at offset of file; "" for the last.
std::string NextPartName(const std::string& file, int64_t offset) {
  const std::string name = ReadAt(file, offset + static_cast<int64_t>(kNextNameOffset), kNextNameWidth);
  // A name that fills the whole field has no zero byte; find then returns npos and min keeps all
  // the bytes read.
  return name.substr(0, std::min(name.find('\0'), name.size()));
}

// A later part of a split storage: the first one is its name without the
// number at the end ("s.pst3" is part 4 of "s.pst"). firstFound: that first
// file is there.
std::string LaterPartReason(const std::string& store, bool& firstFound) {
  size_t digits = store.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(store[digits - 1]))) --digits;
  const std::string first = store.substr(0, digits);
  std::error_code error;
  firstFound = digits != store.size() && digits != 0 && std::filesystem::is_regular_file(first, error);
  if (!firstFound) return "a later part of a split storage, not its first file";
  const long number = std::strtol(store.c_str() + digits, nullptr, 10);
  return "part " + std::to_string(number + 1) + " of a split storage; open " + first + " instead";
}
}  // namespace

std::string Counted(int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string RatioText(int64_t stored, int64_t original) {
  // Also keeps the division below from a zero divisor. The summary of the info command cuts off
  // the first six characters, so both results must keep the "ratio " prefix.
  if (original <= 0) return "ratio -";
  char text[48];
  std::snprintf(text, sizeof text, "ratio %.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(original));
  return text;
}

std::string Escaped(const std::string& text, bool backslash) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As an unsigned value, a byte from 0x80 up is not below 0x20, so accented letters pass
    // through unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' && backslash) {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      const char* digits = "0123456789abcdef";
      out += "\\x";
      // One hex digit for each half of the byte: 0x1B gives 1 and 11, written as \x1b.
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Stored paths are shown with slashes. The path is cut at the code page's
// own separators before each name is converted: the second byte of a
// double-byte character is no separator, and the \xHH of a byte that is no
// character is none either.
std::string ShownName(const std::string& stored) {
  const char shownSeparator = '/';  // on Windows too, which takes it in paths alike
  const CodePage& names = StoredNames();
  std::string shown;
  size_t start = 0;
  while (start < stored.size()) {
    const size_t end = std::min(names.FindSeparator(stored, start), stored.size());
    if (end > start) {
      if (!shown.empty()) shown += shownSeparator;
      shown += ToLocalName(stored.substr(start, end - start));
    } else if (!shown.empty() && end < stored.size()) {
      shown += shownSeparator;  // an empty name inside the path stays visible
    }
    start = end + 1;
  }
  if (names.EndsWithSeparator(stored) && !shown.empty()) shown += shownSeparator;
  return shown;
}

std::string EngineCodeText(int32_t code) {
  switch (code) {
    case ResultCode(PageResult::HeaderRead):
    case ResultCode(PageResult::DataRead): return "a page could not be read (the storage is cut short or unreadable)";
    case ResultCode(PageResult::HeaderWrite):
    case ResultCode(PageResult::DataWrite): return "a page could not be written";
    case ResultCode(PageResult::Checksum): return "a damaged page (checksum mismatch)";
    case ResultCode(PageResult::Decipher): return "a page could not be deciphered";
    case ResultCode(PageResult::PageKind): return "a damaged page (not the kind of page expected there)";
    case ResultCode(PageResult::Encipher): return "a page could not be enciphered";
    case ResultCode(FileResult::InUse): return "it is in use";
    case ResultCode(FileResult::NoFreeSpace): return "no free space left in the storage";
    default: return "the storage engine failed (code " + std::to_string(code) + ")";
  }
}

std::string WriteFailureReason(int32_t engineCode) {
  const std::string system = ToolEnv().LastFileError();
  return system.empty() ? EngineCodeText(engineCode) : system;
}

std::string OpenFailureReason(const std::string& store) {
  std::error_code error;
  const auto status = std::filesystem::status(store, error);
  if (!std::filesystem::exists(status)) return "No such file or directory";
  if (std::filesystem::is_directory(status)) return "Is a directory";
  // The system refused the file itself: no permission, or another process
  // holds it.
  const std::string system = ToolEnv().LastFileError();
  if (!system.empty()) return system;
  const std::string head = ReadAt(store, 0, kPartHeaderSize + 8);
  if (head.empty()) return "not a storage file (it is empty)";
  if (StartsWith(head, kPartSignature)) {
    std::error_code sizeError;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(store, sizeError));
    // A storage's first file holds its part header and its storage header:
    // a shorter one is a copy cut short, unless it is a later part.
    bool laterPart = false;
    const std::string reason = LaterPartReason(store, laterPart);
    const std::string behind = head.substr(std::min<size_t>(head.size(), kPartHeaderSize));
    const bool storageBehind = !behind.empty() && std::string(kStorageSignature).rfind(behind, 0) == 0;
    if (!laterPart && !sizeError && size < kPartHeaderSize + 256 && (size <= kPartHeaderSize || storageBehind))
      return "the file is cut short (" + std::to_string(size) + " bytes; a storage's headers take " +
             std::to_string(kPartHeaderSize + 256) + ")";
    if (head.size() == kPartHeaderSize + 8 && behind == kStorageSignature) return "its storage header is damaged";
    return reason;
  }
  return "not a storage file";
}

std::string Shortfall(const StorageLayout& layout) {
  const size_t parts = layout.PartFiles.size();
  if (parts == 0) return {};
  // The engine keeps a lost part's place under the name it should have:
  // each part is looked at as it lies on disk.
  for (size_t i = 0; i < parts; ++i) {
    const std::string& path = layout.PartFiles[i];
    const std::string which = "part " + std::to_string(i + 1) + " (" + path + ")";
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return which + (std::filesystem::exists(path, error) ? " cannot be read" : " is missing");
    const int64_t start = i == 0 ? layout.StartOffset : 0;
    if (static_cast<int64_t>(size) < start + kPartHeaderSize) return which + " is cut short";
    // (A part the storage holds open for itself alone cannot be read here.)
    const std::string head = ReadAt(path, start, 8);
    if (head.size() == 8 && !StartsWith(head, kPartSignature)) return which + " is not a part of this storage";
    if (i + 1 < parts && static_cast<int64_t>(size) < layout.MaxPartSize) return which + " is cut short";
  }
  const std::string last = layout.PartFiles.back();
  const std::string next = NextPartName(last, parts == 1 ? layout.StartOffset : 0);
  if (!next.empty()) {
    const std::string path = ExtractFilePath(layout.FileName) + next;
    const std::string which = "part " + std::to_string(parts + 1) + " (" + path + ")";
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return which + " is missing";
    return which + " does not continue " + FileNameOf(last) + " (cut short, or from another storage)";
  }
  return {};
}

std::string CutShort(const StorageLayout& layout, int64_t pages) {
  std::string text;
  // A single part has one end that can be given as a position in its file, counting what precedes
  // the storage and the part header. With several parts no such position exists, so the logical
  // size is given instead.
  if (layout.PartFiles.size() == 1)
    text = "the storage ends at byte " + std::to_string(layout.StartOffset + kPartHeaderSize + layout.LogicalSize);
  else
    text = "the storage's parts end at byte " + std::to_string(layout.LogicalSize) + " of its pages";
  return text + ": " + Counted(pages, "page lies", "pages lie") + " beyond its end (it is cut short)";
}

std::string PlainMessage(const std::exception& error, Subject subject) {
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    std::string reason = fs->code().message();
    if (fs->path1().empty()) return reason;
    return fs->path1().string() + ": " + reason;
  }
  // A stored name that cannot be a file name here, as this machine shows it.
  if (const auto* f = dynamic_cast<const authoring::Failure*>(&error); f && f->What == authoring::Problem::UnsafeName)
    return "the stored name " + QuotedName(ToLocalName(f->Subject)) + " is not a safe file name";
  // The engine names the class and method that failed apart (Where); a
  // person needs what failed, not where.
  const auto* located = dynamic_cast<const Exception*>(&error);
  std::string text = located != nullptr ? located->PlainText() : std::string(error.what());
  const ErrorKind kind = KindOf(error);
  // A read that meets a part the storage lacks: "part file "s.pst2" is missing".
  if (kind == ErrorKind::PartMissing && !text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (text.back() == '.') text.pop_back();
    return text;
  }
  if (kind == ErrorKind::Damaged)
    return subject == Subject::StoredFile
               ? "its data in the storage is damaged (pictavo check tells more)"
               : "a page of its directory or free-space bookkeeping cannot be read as it was written";
  if (kind == ErrorKind::CutShort)
    return subject == Subject::StoredFile ? "its data lies beyond the end of the storage (it is cut short)"
                                          : "its pages lie beyond the end of the file (it is cut short)";
  if (kind == ErrorKind::ReadFailed || kind == ErrorKind::WriteFailed) {
    const bool write = kind == ErrorKind::WriteFailed;
    const std::string system = ToolEnv().LastFileError();
    return std::string(write ? "cannot write the storage" : "cannot read the storage") +
           (system.empty() ? "" : ": " + system);
  }
  return text;
}

std::string EntryFailureText(const std::string& stored, const std::exception& error) {
  if (dynamic_cast<const WordedError*>(&error) != nullptr) return error.what();
  return ShownName(stored) + ": cannot read it: " + PlainMessage(error, Subject::StoredFile);
}

}  // namespace pictavo::tool
