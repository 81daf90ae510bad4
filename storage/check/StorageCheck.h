// The storage check: a storage verified from its pages up, without the
// managers that open it for use (they stop at the first damaged page; a check
// must go on and name every problem). What it verifies:
// - the storage header's geometry and bitmap page counts;
// - every page in use: its checksum (as stored, so that enciphered pages are
//   checked without their keys) and its page type;
// - the directory chain (DirPageCount pages from DirFirstPageNo, -1 at its
//   end) and its entries (names, parents that are folders and lead to the
//   root, no two equal names in one folder);
// - every stored file's page-map chain, long enough for its size and ending
//   where it should;
// - that no page has two owners, that every owned page is marked used in the
//   PFS bitmap and every used page has an owner;
// - the GAM and SGAM state of every extent against its pages, and the bits
//   past the last extent;
// - every compressed stored file's block chain: records inside the file,
//   sizes, decompression and CRC-16 of every block (of a file with its own
//   password when that password is given);
// - live entries in the temporary form of a replacing add (`~pictavo-new-N.tmp`),
//   which only an interrupted add leaves.
// The pages that nothing owns are what an interrupted change leaves behind;
// UnownedPages.h gets them back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo {

class TPageFileManager;

// What a finding is about, so that a repair can tell what it may mend
// without reading the text.
enum class TFindingKind {
  Damage,     // anything else: repair does not mend it
  Unowned,    // pages marked used that nothing owns
  Extent,     // an extent's GAM/SGAM state disagrees with its pages' PFS bits
  Temporary,  // a live entry of a replacing add's temporary form (Leftovers.h)
  Missing,    // a page the files do not hold: past their end, or in a lost part
  LostFile,   // a stored file with pages in a lost part (Part), named once a part
};

struct CheckFinding {
  TFindingKind Kind = TFindingKind::Damage;
  int32_t Entry = -1;      // the live entry it concerns, -1 for none
  bool Temporary = false;  // that entry is a leftover temporary entry, ours and unambiguous
  std::string Text;
  int32_t Page = -1;   // the page it concerns, -1 for none
  int64_t Part = -1;   // Missing, LostFile: the index of the lost part, -1 past the end of a whole file
  int64_t Pages = 0;   // LostFile: how many of the file's pages lie in that part
};

struct CheckSummary {
  int64_t PagesInUse = 0;
  int64_t Files = 0;
  int64_t Folders = 0;
  int64_t CompressedFiles = 0;
  int64_t Blocks = 0;
  int64_t FilesWithOwnPassword = 0;  // their blocks need a key the check has not got
  // Pages marked used that nothing owns, ascending, and how many of the
  // problems report them (one per run of consecutive pages).
  std::vector<int32_t> UnownedPages;
  size_t UnownedProblems = 0;
  // Every problem as a record, in the order of Run's lines.
  std::vector<CheckFinding> Findings;
};

// How far a long stage of the check has come: called with 0 when the stage
// begins and with the part done (up to 1) as it goes; a stage ends when the
// next one begins or the check returns.
using TCheckProgress = std::function<void(const std::string& stage, double fraction)>;

// One storage opened by its page file alone, so that a storage whose
// directory or bitmaps are damaged can still be examined.
class StorageCheck {
public:
  // mode: kReadOnly, or kReadWriteExclusive for a check that is to be
  // followed by a repair (a storage it may not change is refused at once).
  // Raises as the page file does when the storage cannot be opened. env,
  // which must outlive the check, gives the part files.
  StorageCheck(const std::string& fileName, uint16_t mode, const std::string& password, Env& env);
  ~StorageCheck();
  StorageCheck(const StorageCheck&) = delete;
  StorageCheck& operator=(const StorageCheck&) = delete;

  // Problems found, one line each; empty when the storage is sound.
  // filePassword opens the blocks of the files with their own password that
  // it is the password of; the others are counted in FilesWithOwnPassword.
  std::vector<std::string> Run(CheckSummary& summary, const std::string& filePassword = {},
                               const TCheckProgress& progress = {});

  StorageLayout Layout() const;
  const StorageHeader& Header() const;

private:
  std::unique_ptr<TPageFileManager> FPageFile;
};

}  // namespace pictavo
