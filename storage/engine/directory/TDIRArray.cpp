#include "storage/engine/directory/TDIRArray.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/Error.h"
#include "storage/engine/arrays/ArrayPolicy.h"
#include "storage/engine/directory/DirPath.h"
#include "storage/engine/platform/EnginePlatform.h"

namespace pictavo {

namespace {

std::string Num(int64_t n) { return std::to_string(n); }

// FNameHashes holds one pair per hash, so the hash alone picks the pair and there is nothing left
// to confirm.
constexpr auto kAny = [](int32_t) { return true; };

// The hash of a name in one folder. Equal hashes are only candidates: lookups
// confirm the folder and the name of each.
size_t FolderHash(int32_t parent, size_t nameHash) {
  const size_t p = static_cast<size_t>(static_cast<uint32_t>(parent)) * static_cast<size_t>(0x9E3779B97F4A7C15ull);
  return nameHash ^ (p + (nameHash << 6) + (nameHash >> 2));
}

FileTime SplitFileTime(uint64_t value) {
  FileTime ft;
  ft.dwLowDateTime = static_cast<uint32_t>(value);
  ft.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return ft;
}

}  // namespace

// ---- size -----------------------------------------------------------------

TDIRArray::TDIRArray(int32_t step, int32_t maxStep, const CodePage& codePage)
    : FCodePage(codePage), FGrowStep(step), FMaxStep(maxStep) {
  SetSize(0);
}

// Equal for names that NameCompare finds equal.
size_t TDIRArray::NameHash(std::string_view name) const {
  return std::hash<std::string>{}(NameKey(FCodePage, name));
}

TDIRArray::~TDIRArray() { ReleaseAll(); }

void TDIRArray::SetSize(int32_t newSize) {
  if (newSize == 0) {
    ReleaseAll();
    return;
  }
  if (newSize < 0) throw Exception("TDIRArray.SetSize", "invalid newSize = " + Num(newSize), ErrorKind::Damaged);
  if (newSize < FItemCount)
    throw Exception("TDIRArray.SetSize",
                    "newSize < itemCount error.  newSize = " + Num(newSize) + " itemCount = " + Num(FItemCount),
                    ErrorKind::Damaged);
  if (newSize > FCapacity) {
    const int32_t step = std::min(2 * FGrowStep, FMaxStep);
    const int64_t capacity = std::max<int64_t>(newSize, static_cast<int64_t>(FCapacity) + step);
    // A count taken from a damaged file must not reach the allocator as an
    // absurd size: beyond this the table could not be addressed at all.
    if (capacity > INT32_MAX || static_cast<uint64_t>(capacity) > PTRDIFF_MAX / TDIRItem::kSize)
      throw Exception("TDIRArray.SetSize", "invalid newSize = " + Num(newSize), ErrorKind::Damaged);
    FGrowStep = step;
    FCapacity = static_cast<int32_t>(capacity);
  }
  FEntries.Grow(static_cast<size_t>(newSize));
  FKeys.resize(static_cast<size_t>(newSize));
  FItemCount = newSize;
}

// Open searches end here too: their slots are gone, and FindNext then reports no more entries.
// FGrowStep keeps the value it has grown to.
void TDIRArray::ReleaseAll() {
  FSearchLists.clear();
  FSearchLists.shrink_to_fit();
  FNameHashes.Clear();
  FFolderNames.Clear();
  FDeletedSlots.clear();
  FNameIndex.Clear();
  FParentIndex.Clear();
  FEntries.Clear();
  std::vector<TIndexKey>().swap(FKeys);
  FItemCount = 0;
  FLiveCount = 0;
  FCapacity = 0;
}

// ---- index search -----------------------------------------------------------

template <class Compare>
int32_t TDIRArray::IndexSearch(int32_t n, Compare compare, bool forInsert, bool findFirst) const {
  if (n == 0) return forInsert ? 0 : -1;
  int32_t result = ProbeSearch(n, 0, compare);
  if (result >= n && !forInsert) result = -1;
  if (result < 0) result = forInsert ? 0 : -1;
  if (!forInsert && result >= 0 && compare(result) != 0) result = -1;
  if (findFirst && !forInsert && result > 0) {
    while (result > 0) {
      --result;
      if (compare(result) != 0) {
        ++result;
        break;
      }
    }
  }
  return result;
}

int32_t TDIRArray::SearchByName(std::string_view name, bool forInsert, bool findFirst) const {
  ChunkedIntegerArray::Reader index(FNameIndex);
  return IndexSearch(FNameIndex.ItemCount(), [&](int32_t i) { return -NameCompare(FCodePage, NameOf(index[i]), name); },
                     forInsert, findFirst);
}

int32_t TDIRArray::SearchByParent(int32_t parentID, bool forInsert, bool findFirst) const {
  ChunkedIntegerArray::Reader index(FParentIndex);
  return IndexSearch(FParentIndex.ItemCount(),
                     [&](int32_t i) { return Sign3(parentID, FKeys[static_cast<size_t>(index[i])].ParentID); },
                     forInsert, findFirst);
}

int32_t TDIRArray::Search(const TDIRItem& entry, bool byName, bool forInsert, bool findFirst) const {
  return byName ? SearchByName(entry.Name(), forInsert, findFirst)
                : SearchByParent(entry.ParentID, forInsert, findFirst);
}

// ---- paths ----------------------------------------------------------------

int32_t TDIRArray::FindPath(std::string_view path, int32_t startIndex) const {
  if (path.empty() || startIndex < -1 || startIndex >= FItemCount) return ResultCode(DirResult::BadPath);
  if (path.size() == 1 && IsPathSeparator(path[0])) return kDirRoot;
  int32_t folder = startIndex;
  size_t pos = 0;
  while (pos < path.size()) {
    const size_t end = std::min(FCodePage.FindSeparator(path, pos), path.size());
    const std::string_view component = path.substr(pos, end - pos);
    if (component.empty()) {
      if (pos != 0) return ResultCode(DirResult::BadPath);
      folder = kDirRoot;
    } else if (component == "..") {
      folder = ParentOfFolder(folder);
      if (folder < kDirRoot) return folder;
    } else {
      folder = FindInFolder(folder, FCodePage.Cut(component, TDIRItem::kMaxNameLength));
      if (folder < 0) return folder;
    }
    pos = end + 1;
  }
  return folder;
}

// The root contains itself. A parent number outside the table (a damaged
// entry) names no folder that could be reached.
int32_t TDIRArray::ParentOfFolder(int32_t folder) const {
  if (folder == kDirRoot) return kDirRoot;
  if (folder < kDirRoot || folder >= FItemCount) return ResultCode(DirResult::NotInFolder);
  const int32_t parent = FEntries[static_cast<size_t>(folder)].ParentID;
  return parent < kDirRoot || parent >= FItemCount ? ResultCode(DirResult::NotInFolder) : parent;
}

// The entry of that name in that folder: the first such entry in name order,
// which with unique names per folder is the only one.
int32_t TDIRArray::FindInFolder(int32_t folder, std::string_view name) const {
  const size_t nameHash = NameHash(name);
  int32_t found = -1;
  int32_t matches = 0;
  FFolderNames.ForEach(FolderHash(folder, nameHash), [&](int32_t no) {
    if (FKeys[static_cast<size_t>(no)].ParentID != folder || NameCompare(FCodePage, NameOf(no), name) != 0) return;
    if (matches++ == 0) found = no;
  });
  if (matches == 1) return found;
  if (matches == 0) {
    // No live entry has the name, or another name shares its hash, which
    // only the name index can tell apart.
    if (FNameHashes.Find(nameHash, kAny) == nullptr) return ResultCode(DirResult::BadPath);
    return SearchByName(name, false, false) < 0 ? ResultCode(DirResult::BadPath) : ResultCode(DirResult::NotInFolder);
  }
  // A damaged directory with one name twice in a folder: the name index decides.
  for (ChunkedIntegerArray::Cursor c(FNameIndex, SearchByName(name, false, true)); !c.AtEnd(); c.Next()) {
    const int32_t no = c.Value();
    if (FKeys[static_cast<size_t>(no)].ParentID == folder)
      return NameCompare(FCodePage, NameOf(no), name) == 0 ? no : ResultCode(DirResult::NotInFolder);
  }
  return ResultCode(DirResult::NotInFolder);
}

// ---- entries --------------------------------------------------------------

std::string_view TDIRArray::NameOf(int32_t itemNo) const {
  // Short names are read from the key, so a search need not touch the full records. The view
  // points into the table and must not be kept across a change to it.
  const TIndexKey& key = FKeys[static_cast<size_t>(itemNo)];
  const char* name = key.NameLength <= TIndexKey::kShortName ? key.ShortName
                                                             : FEntries[static_cast<size_t>(itemNo)].FileName.data();
  return std::string_view(name, key.NameLength);
}

// Record and key are written together, because searches compare the key while other readers use
// the record. For a long name ShortName keeps its old bytes, which NameOf does not read.
void TDIRArray::StoreEntry(int32_t itemNo, const TDIRItem& entry) {
  FEntries[static_cast<size_t>(itemNo)] = entry;
  const std::string_view name = entry.Name();
  TIndexKey& key = FKeys[static_cast<size_t>(itemNo)];
  key.ParentID = entry.ParentID;
  key.NameLength = static_cast<uint16_t>(name.size());
  if (name.size() <= TIndexKey::kShortName) std::memcpy(key.ShortName, name.data(), name.size());
}

void TDIRArray::CheckItemNo(const char* operation, int32_t itemNo) const {
  if (itemNo < 0 || itemNo >= FItemCount)
    throw Exception(std::string("TDIRArray.") + operation, "invalid itemNo = " + Num(itemNo), ErrorKind::Damaged);
}

TDIRItem TDIRArray::ReadItem(int32_t itemNo) const { return Item(itemNo); }

const TDIRItem& TDIRArray::Item(int32_t itemNo) const {
  CheckItemNo("ReadItem", itemNo);
  return FEntries[static_cast<size_t>(itemNo)];
}

void TDIRArray::AddItem(const TDIRItem& entry) {
  const int32_t itemNo = FItemCount;
  SetSize(FItemCount + 1);
  StoreEntry(itemNo, entry);
  if (entry.IsDeleted())
    FDeletedSlots.insert(itemNo);
  else
    Index(itemNo);
}

void TDIRArray::Index(int32_t itemNo) {
  const TDIRItem& e = FEntries[static_cast<size_t>(itemNo)];
  // Both positions are found before anything is inserted, and FLiveCount rises last: IndexSearch
  // takes it as the length of both indexes and would otherwise probe past their ends.
  const int32_t byName = SearchByName(NameOf(itemNo), true, false);
  const int32_t byParent = SearchByParent(e.ParentID, true, false);
  FNameIndex.Insert(byName, itemNo);
  FParentIndex.Insert(byParent, itemNo);
  ++FLiveCount;
  AddNames(itemNo);
}

void TDIRArray::AddNames(int32_t itemNo) {
  const size_t nameHash = NameHash(NameOf(itemNo));
  // The value counts the live entries whose names share this hash, whatever their folder.
  if (int32_t* count = FNameHashes.Find(nameHash, kAny))
    ++*count;
  else
    FNameHashes.Insert(nameHash, 1);
  FFolderNames.Insert(FolderHash(FKeys[static_cast<size_t>(itemNo)].ParentID, nameHash), itemNo);
}

void TDIRArray::RemoveNames(int32_t itemNo) {
  const size_t nameHash = NameHash(NameOf(itemNo));
  const size_t folderHash = FolderHash(FKeys[static_cast<size_t>(itemNo)].ParentID, nameHash);
  // The item number singles out this entry among equal hashes. If it was not listed, the count
  // stays untouched; a count that falls to 0 is erased, so that FindInFolder can take a missing
  // pair as proof that no live entry has the name.
  if (!FFolderNames.Erase(folderHash, [itemNo](int32_t no) { return no == itemNo; })) return;
  int32_t* count = FNameHashes.Find(nameHash, kAny);
  if (count != nullptr && --*count == 0) FNameHashes.Erase(nameHash, kAny);
}

int32_t TDIRArray::OldPosition(const ChunkedIntegerArray& index, int32_t start, int32_t itemNo) const {
  // Entries with equal keys are told apart by item number. A start of -1 begins the walk at
  // position 0.
  for (ChunkedIntegerArray::Cursor c(index, std::max(start, 0)); !c.AtEnd(); c.Next())
    if (c.Value() == itemNo) return c.Position();
  return -1;
}

void TDIRArray::UpdateItem(int32_t itemNo, const TDIRItem& entry) {
  CheckItemNo("UpdateItem", itemNo);
  const TDIRItem old = FEntries[static_cast<size_t>(itemNo)];
  const bool oldLive = !old.IsDeleted();
  const bool newLive = !entry.IsDeleted();
  // The old positions are found while the slot still holds the old keys: a
  // rename or a move changes the name or the parent, and a search that met
  // the slot with its new key could miss the run the slot lies in.
  int32_t oldName = -1;
  int32_t oldParent = -1;
  if (oldLive) {
    oldName = OldPosition(FNameIndex, SearchByName(old.Name(), false, true), itemNo);
    if (oldName < 0)
      throw Exception("TDIRArray.UpdateItem",
                      "old name position not found. Position = " + Num(itemNo) + ", ItemCount = " + Num(FItemCount) +
                          ", FileName = " + QuotedName(std::string(old.Name())),
                      ErrorKind::Damaged);
    oldParent = OldPosition(FParentIndex, SearchByParent(old.ParentID, false, true), itemNo);
    if (oldParent < 0)
      throw Exception("TDIRArray.UpdateItem",
                      "old parentID position not found. Position = " + Num(itemNo) +
                          ", ItemCount = " + Num(FItemCount) + ", ParentID = " + Num(old.ParentID),
                      ErrorKind::Damaged);
    RemoveNames(itemNo);
  }
  // A live entry whose key changes leaves that index before the new place is
  // searched, so that the search sees a sorted index without it.
  const bool nameChanged = oldLive && newLive && NameCompare(FCodePage, old.Name(), entry.Name()) != 0;
  const bool parentChanged = oldLive && newLive && old.ParentID != entry.ParentID;
  if (nameChanged) FNameIndex.Delete(oldName);
  if (parentChanged) FParentIndex.Delete(oldParent);
  StoreEntry(itemNo, entry);
  if (newLive)
    FDeletedSlots.erase(itemNo);
  else
    FDeletedSlots.insert(itemNo);
  if (!oldLive && !newLive) return;

  if (!newLive) {
    FNameIndex.Delete(oldName);
    FParentIndex.Delete(oldParent);
    --FLiveCount;
    return;
  }
  const int32_t newName = SearchByName(NameOf(itemNo), true, false);
  const int32_t newParent = SearchByParent(entry.ParentID, true, false);
  if (!oldLive) {
    FNameIndex.Insert(newName, itemNo);
    FParentIndex.Insert(newParent, itemNo);
    ++FLiveCount;
  } else {
    if (nameChanged)
      FNameIndex.Insert(newName, itemNo);
    else if (newName != oldName && newName != oldName + 1)
      FNameIndex.Move(oldName, newName);
    if (parentChanged)
      FParentIndex.Insert(newParent, itemNo);
    else if (newParent != oldParent && newParent != oldParent + 1)
      FParentIndex.Move(oldParent, newParent);
  }
  AddNames(itemNo);
}

int32_t TDIRArray::FirstDeletedSlot() const { return FDeletedSlots.empty() ? -1 : *FDeletedSlots.begin(); }

// The caller provides count times kSize bytes. Numbers outside the table give zeroed records: with
// 10 items, first 8 and count 4 yield items 8 and 9 and two records of zeros.
void TDIRArray::EncodeItems(int32_t first, int32_t count, uint8_t* out) const {
  for (int32_t k = 0; k < count; ++k, out += TDIRItem::kSize) {
    const int64_t no = static_cast<int64_t>(first) + k;
    if (no >= 0 && no < FItemCount)
      FEntries[static_cast<size_t>(no)].Encode(out);
    else
      std::memset(out, 0, TDIRItem::kSize);
  }
}

// ---- searches -------------------------------------------------------------

const TIntegerArray* TDIRArray::SearchList(int32_t slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= FSearchLists.size()) return nullptr;
  return FSearchLists[static_cast<size_t>(slot)].get();
}

void TDIRArray::FillSearchRec(int32_t itemNo, TSearchRec& rec) const {
  CheckItemNo("FillSearchRec", itemNo);
  const TDIRItem& e = FEntries[static_cast<size_t>(itemNo)];
  rec.Attributes = static_cast<int32_t>(e.Attributes);
  // Only the low half fits here. A size of 0x100000005 gives 5, and 1 in nFileSizeHigh; from
  // 0x80000000 on, the low half reads as negative.
  rec.SizeLow = static_cast<int32_t>(static_cast<uint32_t>(e.Size));
  rec.Name.assign(e.Name());
  Win32FindData& w = rec.Win32Data;
  w.dwFileAttributes = e.Attributes;
  w.ftCreationTime = SplitFileTime(e.CreationTime);
  w.ftLastAccessTime = SplitFileTime(e.LastAccessTime);
  w.ftLastWriteTime = SplitFileTime(e.LastWriteTime);
  w.nFileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(e.Size) >> 32);
  w.nFileSizeLow = static_cast<uint32_t>(e.Size);
  // Copies the full width of cFileName, not just the name, so FileName must be at least that long.
  std::memcpy(w.cFileName, e.FileName.data(), sizeof(w.cFileName));
  rec.DosDateTime = DosDateTimeFromFileTime(e.LastWriteTime);
}

int32_t TDIRArray::FindFirst(std::string_view pattern, int32_t attr, int32_t dirIndex, TSearchRec& rec) {
  rec.SearchSlot = -1;
  auto free = std::find(FSearchLists.begin(), FSearchLists.end(), nullptr);
  if (free == FSearchLists.end()) free = FSearchLists.insert(free, nullptr);
  *free = std::make_unique<TIntegerArray>(0, 10, 10);
  TIntegerArray& list = **free;
  rec.SearchSlot = static_cast<int32_t>(free - FSearchLists.begin());
  rec.ExcludeMask = ~attr & 0x1E;

  std::string folderPart, lastName;
  std::string_view mask = pattern;
  int32_t folder = !pattern.empty() && IsPathSeparator(pattern[0]) ? kDirRoot : dirIndex;
  if (SplitPath(pattern, folderPart, lastName, FCodePage)) {
    folder = FindPath(folderPart, dirIndex);
    mask = lastName;
  }
  if (folder <= ResultCode(DirResult::BadPath)) return ResultCode(DirResult::BadPath);

  int32_t p = SearchByParent(folder, false, true);
  if (p < 0) return ResultCode(DirResult::NoMoreEntries);
  for (ChunkedIntegerArray::Cursor c(FParentIndex, p); !c.AtEnd(); c.Next()) {
    const int32_t no = c.Value();
    const TDIRItem& e = FEntries[static_cast<size_t>(no)];
    if (e.ParentID != folder) break;
    if ((e.Attributes & static_cast<uint32_t>(rec.ExcludeMask)) == 0 && WildcardMatch(NameOf(no), mask, true, FCodePage))
      list.Append(no);
  }
  if (list.ItemCount() == 0) return ResultCode(DirResult::NoMoreEntries);
  FillSearchRec(list[0], rec);
  return 0;
}

int32_t TDIRArray::FindNext(TSearchRec& rec) {
  const uint32_t slot = static_cast<uint32_t>(rec.SearchSlot);
  if (slot >= FSearchLists.size()) return ResultCode(DirResult::NoMoreEntries);
  TIntegerArray* list = FSearchLists[slot].get();
  if (list == nullptr) return ResultCode(DirResult::SearchClosed);
  if (list->Cursor >= list->ItemCount() - 1) return ResultCode(DirResult::NoMoreEntries);
  ++list->Cursor;
  FillSearchRec((*list)[list->Cursor], rec);
  return 0;
}

void TDIRArray::FindClose(TSearchRec& rec) {
  const uint32_t slot = static_cast<uint32_t>(rec.SearchSlot);
  if (slot < FSearchLists.size()) FSearchLists[slot].reset();
}

}  // namespace pictavo
