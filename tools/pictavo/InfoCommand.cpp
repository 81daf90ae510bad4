// info: the storage header's fields, the directory's counts, the free space,
// and how the storage lies on disk (split into parts, embedded in a file).
#include <cstdio>
#include <cstring>
#include <iostream>

#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/engine/pages/PageFileManager.h"
#include "tools/pictavo/Commands.h"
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

void PrintEntries(TDIRManager& directory) {
  int64_t files = 0, folders = 0, deleted = 0, protectedFiles = 0;
  for (int32_t n = 0; n < directory.ItemCount(); ++n) {
    const TDIRItem e = directory.ReadItem(n);
    if (e.IsDeleted())
      ++deleted;
    else if (IsFolder(e))
      ++folders;
    else
      ++files;
    if (!e.IsDeleted() && e.HasPassword != 0) ++protectedFiles;
  }
  Field("files", files);
  Field("folders", folders);
  Field("deleted entries", deleted);
  Field("files with password", protectedFiles);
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
  Field("greatest part size", container.MaxPartSize());
  Field("logical size", container.GetSize());
  Field("embedded", container.StartOffset() > 0 ? "yes, at offset " + std::to_string(container.StartOffset()) : "no");
}
}  // namespace

void RunInfo(const StorageOptions& o) {
  auto fs = OpenStorage(o, false);
  Field("storage", o.Store);
  PrintLayout(*fs->PageFile().Container);
  PrintHeader(fs->PageFile().Header);
  PrintEntries(fs->Directory());
  PrintFreeSpace(fs->FreeSpace());
  std::fflush(stdout);
}

}  // namespace pictavo::tool
