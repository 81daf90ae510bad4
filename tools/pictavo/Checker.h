// check: verifies a storage from its pages up, without the managers that
// open it for use (they stop at the first damaged page; a checker must go on
// and name every problem). What it verifies:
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
//   password when that password is given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {
class TPageFileManager;
}

namespace pictavo::tool {

struct CheckSummary {
  int64_t PagesInUse = 0;
  int64_t Files = 0;
  int64_t Folders = 0;
  int64_t CompressedFiles = 0;
  int64_t Blocks = 0;
  int64_t FilesWithOwnPassword = 0;  // their blocks need a key the checker has not got
  // Pages marked used that nothing owns, ascending, and how many of the
  // problems report them (one per run of consecutive pages).
  std::vector<int32_t> UnownedPages;
  size_t UnownedProblems = 0;
};

// Problems found, one line each; empty when the storage is sound.
// filePassword opens the blocks of the files with their own password that it
// is the password of; the others are counted in FilesWithOwnPassword.
std::vector<std::string> CheckStorage(TPageFileManager& pageFile, bool progress, CheckSummary& summary,
                                      const std::string& filePassword = {});

}  // namespace pictavo::tool
