// The in-memory table of all directory entries of a storage file, by entry
// number, with the indexes that make lookups logarithmic.
//
// Invariants:
// - Entries holds ItemCount entries; entry numbers never change and the table
//   only grows (SetSize(0) releases everything).
// - NameIndex and ParentIndex each hold the numbers of exactly the live
//   (not deleted) entries, LiveCount of them, ordered by name (NameCompare
//   in the table's code page)
//   and by ParentID. Positions among equal keys come from the probe search,
//   and the order within a folder's run of ParentIndex is its listing order.
//   They are chunked lists, so an insert or delete costs O(chunk) instead of
//   moving the whole tail, while every position is that of a flat list.
// - Keys[n] holds entry n's ParentID, name length and (when short) a copy of
//   its name, kept with every change of the entry: searches compare against
//   this compact copy and never rescan the 260-byte field for its terminator.
// - NameHashes counts the live entries per hash of the name key (NameKey),
//   and FolderNames maps the hash of (ParentID, name key) to the live entries
//   of that name in that folder (and to any that share the hash): a path
//   component resolves with one hash lookup each, instead of a scan through
//   every entry of that name; a name that no live entry has is recognised
//   without a search.
// - DeletedSlots holds the numbers of the deleted entries, so the lowest free
//   slot is found without a scan.
// - Capacity follows the shared growth policy (step capped at MaxStep); the
//   storage behind it grows by whole blocks and never moves an entry, so
//   that loading n entries copies each of them once.
// Nothing here follows a chain of parents, so damaged parent numbers (out of
// range, cycles) cannot make a lookup loop or read outside the table.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/arrays/ChunkedIntegerArray.h"
#include "storage/engine/arrays/TIntegerArray.h"
#include "storage/engine/directory/HashSlots.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/files/CodePage.h"
#include "storage/format/ResultCodes.h"

namespace pictavo {

class TDIRArray {
public:
  // Names compare, and paths split, by the code page (the one of the Env the
  // storage was opened with), which must outlive the table.
  TDIRArray(int32_t step, int32_t maxStep, const CodePage& codePage);
  ~TDIRArray();
  TDIRArray(const TDIRArray&) = delete;
  TDIRArray& operator=(const TDIRArray&) = delete;

  // 0 releases everything; a size above the capacity grows by the shared
  // growth policy; a size below ItemCount raises. Slots exposed here are
  // zero entries that no index holds: entries are added with AddItem.
  void SetSize(int32_t newSize);

  // A position in NameIndex (byName) or ParentIndex for the entry's name or
  // ParentID. forInsert: where the entry goes; otherwise an equal element
  // (with findFirst the first of its run) or -1.
  int32_t Search(const TDIRItem& entry, bool byName, bool forInsert, bool findFirst = false) const;

  const CodePage& NameCodePage() const { return FCodePage; }

  // Entry number, kDirRoot, DirResult::BadPath or DirResult::NotInFolder.
  int32_t FindPath(std::string_view path, int32_t startIndex) const;

  void AddItem(const TDIRItem& entry);
  void UpdateItem(int32_t itemNo, const TDIRItem& entry);
  TDIRItem ReadItem(int32_t itemNo) const;
  // The slot itself, checked like ReadItem, for readers that need no copy.
  const TDIRItem& Item(int32_t itemNo) const;

  int32_t FindFirst(std::string_view pattern, int32_t attr, int32_t dirIndex, TSearchRec& rec);
  int32_t FindNext(TSearchRec& rec);
  void FindClose(TSearchRec& rec);
  void FillSearchRec(int32_t itemNo, TSearchRec& rec) const;

  // Writes count entries from entry first on as stored records, 512 bytes
  // each; slots past the last entry are written as zeros.
  void EncodeItems(int32_t first, int32_t count, uint8_t* out) const;

  // The lowest-numbered deleted entry, -1 when there is none.
  int32_t FirstDeletedSlot() const;

  int32_t ItemCount() const { return FItemCount; }
  int32_t LiveCount() const { return FLiveCount; }
  int32_t Capacity() const { return FCapacity; }
  int32_t SearchListCount() const { return static_cast<int32_t>(FSearchLists.size()); }
  const ChunkedIntegerArray& NameIndex() const { return FNameIndex; }
  const ChunkedIntegerArray& ParentIndex() const { return FParentIndex; }
  // The result list of a running search, null for a free or invalid slot.
  const TIntegerArray* SearchList(int32_t slot) const;

private:
  // What the indexes compare, per entry number. Names that fit are copied
  // here too: a search touches 32 bytes per probe instead of a 512-byte
  // entry, which keeps large directories within the caches; aligned so that
  // no key straddles two cache lines.
  struct alignas(32) TIndexKey {
    static constexpr size_t kShortName = 26;
    int32_t ParentID = 0;
    uint16_t NameLength = 0;
    char ShortName[kShortName] = {};
  };
  static_assert(sizeof(TIndexKey) == 32);

  // The entries in blocks, so that the table grows without copying what it
  // holds (100 000 entries are 51 MB). Slots at or past the size are zero
  // entries: blocks start zeroed and the size only grows until Clear.
  class TEntryBlocks {
  public:
    // 16 KB: a small storage (a directory page holds seven entries) opens
    // without zeroing more than it uses.
    static constexpr size_t kBlockLength = 32;
    TDIRItem& operator[](size_t i) { return FBlocks[i / kBlockLength][i % kBlockLength]; }
    const TDIRItem& operator[](size_t i) const { return FBlocks[i / kBlockLength][i % kBlockLength]; }
    void Grow(size_t n) {
      while (FBlocks.size() * kBlockLength < n) FBlocks.push_back(std::make_unique<TDIRItem[]>(kBlockLength));
    }
    void Clear() { std::vector<std::unique_ptr<TDIRItem[]>>().swap(FBlocks); }

  private:
    std::vector<std::unique_ptr<TDIRItem[]>> FBlocks;
  };

  std::string_view NameOf(int32_t itemNo) const;
  void StoreEntry(int32_t itemNo, const TDIRItem& entry);
  int32_t SearchByName(std::string_view name, bool forInsert, bool findFirst) const;
  int32_t SearchByParent(int32_t parentID, bool forInsert, bool findFirst) const;
  // n: the index's length (LiveCount, but for an entry taken out while its
  // key changes).
  template <class Compare>
  int32_t IndexSearch(int32_t n, Compare compare, bool forInsert, bool findFirst) const;
  int32_t FindInFolder(int32_t folder, std::string_view name) const;
  int32_t ParentOfFolder(int32_t folder) const;
  int32_t OldPosition(const ChunkedIntegerArray& index, int32_t start, int32_t itemNo) const;
  void Index(int32_t itemNo);
  // Enter or remove entry itemNo, as it is stored now, in the name hashes.
  void AddNames(int32_t itemNo);
  void RemoveNames(int32_t itemNo);
  void ReleaseAll();
  void CheckItemNo(const char* operation, int32_t itemNo) const;

  size_t NameHash(std::string_view name) const;

  const CodePage& FCodePage;
  int32_t FGrowStep;
  int32_t FMaxStep;
  int32_t FCapacity = 0;
  std::vector<std::unique_ptr<TIntegerArray>> FSearchLists;
  TEntryBlocks FEntries;
  std::vector<TIndexKey> FKeys;  // parallel to FEntries
  ChunkedIntegerArray FNameIndex;
  ChunkedIntegerArray FParentIndex;
  int32_t FItemCount = 0;
  int32_t FLiveCount = 0;
  HashSlots FNameHashes;   // name hash -> live entries with it
  HashSlots FFolderNames;  // (folder, name) hash -> entry number
  std::set<int32_t> FDeletedSlots;
};

}  // namespace pictavo
