// info: what a user asks first (files, folders, original and stored size,
// ratio, password), then how the storage lies on disk (split into parts,
// embedded in a file), the storage header's fields and the free space.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
void Field(const char* name, const std::string& value) { std::printf("%-22s %s\n", name, value.c_str()); }
void Field(const char* name, int64_t value) { Field(name, std::to_string(value)); }

std::string VersionText(uint32_t bits) {
  float version = 0;
  std::memcpy(&version, &bits, sizeof version);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(version));
  return text;
}

void PrintHeader(const StorageHeader& h) {
  Field("signature", std::string(reinterpret_cast<const char*>(h.bytes.data()), 8));
  Field("version", VersionText(h.Version()));
  Field("page size", h.PageSize());
  Field("extent page count", h.ExtentPageCount());
  Field("first managed page", h.FirstManagedPageNo());
  Field("GAM page count", h.GAMPageCount());
  Field("PFS page count", h.PFSPageCount());
  Field("directory pages", h.DirPageCount());
  Field("first directory page", h.DirFirstPageNo());
  Field("directory entries", h.DirItemCount());
  Field("file page count", h.FilePageCount());
  Field("encryption type", std::to_string(h.EncryptionType()) + (h.EncryptionType() == 0 ? " (none)" : " (Rijndael)"));
  Field("default compression",
        std::to_string(h.DefaultCompression()) + " (" + CompressionTypeName(h.DefaultCompression()) + ")");
}

// The original size of a stored file: a compressed one knows it in its own
// header. Unknown (-1) for a file with its own password or a damaged one.
int64_t OriginalSize(TSingleFileSystem& fs, int32_t n) {
  try {
    std::string path;
    for (const std::string& c : EntryComponents(fs, n)) path += "\\" + c;
    TSFSFileStream stream(&fs, path, kReadOnly, "");
    return stream.GetSize();
  } catch (const std::exception&) {
    return -1;
  }
}

// The original size is known only for the files the stream can open; the
// stored size is summed over the same files, for the ratio.
void PrintSummary(TSingleFileSystem& fs, const StorageSummary& info) {
  int64_t original = 0, stored = 0, unknown = 0;
  for (int32_t n = 0; n < fs.EntryCount(); ++n) {
    const EntryDetails e = fs.EntryInfo(n);
    if (e.Deleted || e.IsFolder()) continue;
    const int64_t size = e.HasPassword ? -1 : OriginalSize(fs, n);
    if (size < 0) {
      ++unknown;
      continue;
    }
    original += size;
    stored += e.StoredSize;
  }
  Field("files", info.Files);
  Field("folders", info.Folders);
  Field("original size", std::to_string(original) + (unknown > 0 ? " (without " + Counted(unknown, "file", "files") +
                                                                     " of unknown size)" : ""));
  Field("stored size", stored);
  Field("ratio", RatioText(stored, original).substr(6));
  Field("password", info.Encrypted ? "yes (the storage is enciphered)" : "no");
  if (info.Encrypted) {
    const std::string question = fs.PasswordQuestion(kDirRoot);
    Field("password question", question.empty() ? "none kept" : Escaped(ToLocalName(question), false));
  }
  Field("files with password", info.FilesWithPassword);
}

void PrintFreeSpace(const StorageSummary& info) {
  Field("extents", info.ExtentCount);
  Field("free pages", info.FreePages);
  Field("free extents", info.FreeExtents);
  Field("mixed extents", info.MixedExtents);
}

void PrintLayout(const StorageLayout& layout) {
  const size_t parts = layout.PartFiles.size();
  Field("parts", static_cast<int64_t>(parts));
  Field("split", parts > 1 ? "yes" : "no");
  // An unsplit storage has no part size of its own (the greatest the engine
  // can address stands there).
  if (parts > 1 || layout.MaxPartSize < INT64_MAX / 2) Field("greatest part size", layout.MaxPartSize);
  Field("logical size", layout.LogicalSize);
  Field("embedded", layout.StartOffset > 0 ? "yes, at offset " + std::to_string(layout.StartOffset) : "no");
}
}  // namespace

void RunInfo(const StorageOptions& o) {
  auto fs = OpenStorage(o, false);
  Field("storage", StorageShown(o.Store));
  const StorageSummary info = fs->StorageInfo();
  PrintSummary(*fs, info);
  PrintLayout(info.Layout);
  PrintHeader(info.Header);
  Field("deleted entries", info.DeletedEntries);
  PrintFreeSpace(info);
  std::fflush(stdout);
}

}  // namespace pictavo::tool
