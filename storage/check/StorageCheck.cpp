#include "storage/check/StorageCheck.h"

#include "storage/check/CheckContext.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

StorageCheck::StorageCheck(const std::string& fileName, uint16_t mode, const std::string& password, Env& env)
    : FPageFile(std::make_unique<TPageFileManager>(fileName, mode, password, "", "", false, kPageSize,
                                                   kExtentPageCount, -1, env)) {}

StorageCheck::~StorageCheck() = default;

// The sections run in this order because each builds on what the ones before
// found: the bitmaps and the directory claim their pages before the files'
// maps do, every owned page is known before the bitmaps are held against
// them, and only files whose maps were walked whole have their blocks read.
std::vector<std::string> StorageCheck::Run(CheckSummary& summary, const std::string& filePassword,
                                            const TCheckProgress& progress) {
  check::CheckContext c(*FPageFile, summary, filePassword, progress);
  if (!check::CheckGeometry(c)) return c.Problems;
  check::LoadBitmaps(c);
  check::WalkDirectory(c);
  check::CheckEntries(c);
  check::CheckOwnedPages(c);
  check::CheckExtents(c);
  check::FindUnowned(c);
  check::CheckCompressedFiles(c);
  check::NameLostFiles(c);
  return c.Problems;
}

StorageLayout StorageCheck::Layout() const { return StorageLayout::Of(*FPageFile->Container); }

const StorageHeader& StorageCheck::Header() const { return FPageFile->Header; }

}  // namespace pictavo
