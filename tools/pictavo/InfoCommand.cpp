// info: what a user asks first (files, folders, original and stored size,
// ratio, password), then how the storage lies on disk (split into parts,
// embedded in a file), the storage header's fields and the free space.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/StorageSession.h"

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

void PrintSummary(TSingleFileSystem& fs) {
  TDIRManager& directory = fs.Directory();
  int64_t files = 0, folders = 0, protectedFiles = 0, original = 0, stored = 0, unknown = 0;
  for (int32_t n = 0; n < directory.ItemCount(); ++n) {
    const TDIRItem e = directory.ReadItem(n);
    if (e.IsDeleted()) continue;
    if (IsFolder(e)) {
      ++folders;
      continue;
    }
    ++files;
    if (e.HasPassword != 0) ++protectedFiles;
    const int64_t size = e.HasPassword != 0 ? -1 : OriginalSize(fs, n);
    if (size < 0) {
      ++unknown;
      continue;
    }
    original += size;
    stored += e.Size;
  }
  Field("files", files);
  Field("folders", folders);
  Field("original size", std::to_string(original) + (unknown > 0 ? " (without " + Counted(unknown, "file", "files") +
                                                                     " of unknown size)" : ""));
  Field("stored size", stored);
  Field("ratio", RatioText(stored, original).substr(6));
  Field("password", fs.Encrypted() ? "yes (the storage is enciphered)" : "no");
  Field("files with password", protectedFiles);
}

void PrintDeleted(TDIRManager& directory) {
  int64_t deleted = 0;
  for (int32_t n = 0; n < directory.ItemCount(); ++n)
    if (directory.ReadItem(n).IsDeleted()) ++deleted;
  Field("deleted entries", deleted);
}

void PrintFreeSpace(const TFreeSpaceManager& space) {
  int64_t freePages = 0;
  const int64_t managed = static_cast<int64_t>(space.FExtentCount) * space.ExtentPageCount;
  for (int64_t r = 0; r < managed; ++r) freePages += space.PFSBit(r) ? 1 : 0;
  Field("extents", space.FExtentCount);
  Field("free pages", freePages);
  Field("free extents", space.FreeExtentCount);
  Field("mixed extents", space.MixedExtentCount);
}

void PrintLayout(TSFSHugeFile& container) {
  Field("parts", static_cast<int64_t>(container.PartCount()));
  Field("split", container.PartCount() > 1 ? "yes" : "no");
  // An unsplit storage has no part size of its own (the greatest the engine
  // can address stands there).
  if (container.PartCount() > 1 || container.MaxPartSize() < INT64_MAX / 2)
    Field("greatest part size", container.MaxPartSize());
  Field("logical size", container.GetSize());
  Field("embedded", container.StartOffset() > 0 ? "yes, at offset " + std::to_string(container.StartOffset()) : "no");
}
}  // namespace

void RunInfo(const StorageOptions& o) {
  auto fs = OpenStorage(o, false);
  Field("storage", o.Store);
  PrintSummary(*fs);
  PrintLayout(*fs->PageFile().Container);
  PrintHeader(fs->PageFile().Header);
  PrintDeleted(fs->Directory());
  PrintFreeSpace(fs->FreeSpace());
  std::fflush(stdout);
}

}  // namespace pictavo::tool
