#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/engine/arrays/ArrayPolicy.h"
#include "storage/engine/directory/TDIRArray.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "tests/storage/engine/directory/DirTestSupport.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

// Turns an Exception into its text so that a test can compare the whole message. The fallback
// string makes a call that raised nothing fail with a readable difference; exceptions of other
// types pass through to the test runner.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Every entry number a search hands out, in order.
std::vector<int32_t> Listing(TDIRArray& dir, const std::string& pattern, int32_t attr, int32_t dirIndex = -1) {
  std::vector<int32_t> numbers;
  TSearchRec rec;
  // The search record does not give the entry number directly, so it is read from the search's own
  // result list at the current Cursor. This has to happen before FindNext moves on.
  for (int32_t r = dir.FindFirst(pattern, attr, dirIndex, rec); r == 0; r = dir.FindNext(rec))
    numbers.push_back(dir.SearchList(rec.SearchSlot)->operator[](dir.SearchList(rec.SearchSlot)->Cursor));
  // Needed even when FindFirst found nothing, because a failed search holds its slot too.
  dir.FindClose(rec);
  return numbers;
}

// The oracle's own idea of equal names, for the ASCII names of the model test.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The two overloads bring the chunked and the flat index into the same form, so that one EXPECT_EQ
// compares length, values and order.
std::vector<int32_t> Contents(const ChunkedIntegerArray& a) { return a.Contents(); }
std::vector<int32_t> Contents(const TIntegerArray& a) {
  return std::vector<int32_t>(a.Data(), a.Data() + a.ItemCount());
}

class DirFixture : public ::testing::Test {
protected:
  DirFixture() : dir(7, 70, CodePage::Get(1252)) {}
  TDIRArray dir;
};

}  // namespace

// While every live entry has the same parent, the probe search lands on the
// middle of the run, so each new entry goes to position LiveCount div 2.
TEST_F(DirFixture, RootOfFiveEntriesListsInProbeOrder) {
  // The index grows as [0], [1,0], [1,2,0], [1,3,2,0], [1,3,4,2,0]: entry 3, for instance, goes in
  // at 3 div 2 = 1.
  for (int i = 0; i < 5; ++i) dir.AddItem(Entry("f" + std::to_string(i), -1));
  EXPECT_EQ(Contents(dir.ParentIndex()), (std::vector<int32_t>{1, 3, 4, 2, 0}));
  EXPECT_EQ(Listing(dir, "*.*", 63), (std::vector<int32_t>{1, 3, 4, 2, 0}));
}

TEST_F(DirFixture, FindPathResolvesComponents) {
  const std::string longName(259, 'L');
  dir.AddItem(Entry("a", -1));                   // 0
  dir.AddItem(Entry("Dir", -1, kAttrFolder));    // 1
  dir.AddItem(Entry("sub", 1, kAttrFolder));     // 2
  dir.AddItem(Entry("file.jpg", 2));             // 3
  dir.AddItem(Entry("a", 1));                    // 4: same name, other folder
  dir.AddItem(Entry(longName, -1));              // 5
  struct Case {
    std::string path;
    int32_t start;
    int32_t result;
  };
  // A result of -1 is the root, -2 a path that cannot be resolved, and -3 a name that exists only
  // in some other folder. A leading separator discards the start folder, and ".." at the root
  // stays there. One trailing separator is accepted, but an empty component in the middle or a
  // doubled one at the end is not. The 300-character name is cut to 259 and so finds entry 5.
  // Starts -2 and 6 lie outside the range -1 to 5.
  for (const Case& c : std::vector<Case>{
           {"\\", -1, -1}, {"/", 2, -1}, {"", -1, -2}, {"a", -1, 0}, {"\\a", 1, 0}, {"/a/", -1, 0},
           {"..\\a", -1, 0}, {"A", -1, 0}, {"a\\\\b", -1, -2}, {"a\\\\", -1, -2}, {"dir\\a", -1, 4},
           {"a", 1, 4}, {"dir/SUB/FILE.JPG", -1, 3}, {"dir\\sub\\..\\a", -1, 4}, {"dir\\..\\a", -1, 0},
           {"..\\..\\dir", -1, 1}, {"nothing", -1, -2}, {"dir\\file.jpg", -1, -3}, {"\\dir\\\\sub", -1, -2},
           {longName + std::string(41, 'x'), -1, 5}, {"a", -2, -2}, {"a", 6, -2}, {"dir\\sub\\file.jpg\\", -1, 3},
       })
    EXPECT_EQ(dir.FindPath(c.path, c.start), c.result) << c.path << " from " << c.start;
}

// Parent numbers come from disk: out of range, negative or forming a cycle,
// they must give result codes, never an access outside the table or a loop.
// The table splits paths and compares names by its code page: in 932 a name
// whose second byte is 0x5C is one name, and names that differ only in the
// case of letters the code page has are one.
TEST(DirArrayCodePage, PathsAndNamesByTheCodePage) {
  TDIRArray dir(7, 70, CodePage::Get(932));
  const std::string hyo = "\x95\x5C";  // 表
  dir.AddItem(Entry(hyo, kDirRoot, kAttrFolder));            // 0
  dir.AddItem(Entry("x.txt", 0));                             // 1
  dir.AddItem(Entry(hyo + ".txt", kDirRoot));                 // 2
  dir.AddItem(Entry("\x83\x41.jpg", kDirRoot));            // 3: ア
  dir.AddItem(Entry("\x83\x61.jpg", kDirRoot));            // 4: ヂ
  dir.AddItem(Entry("\x82\x60", kDirRoot));                 // 5: full-width A
  EXPECT_EQ(dir.FindPath(hyo + "\\x.txt", kDirRoot), 1);
  EXPECT_EQ(dir.FindPath("/" + hyo + "/X.TXT", kDirRoot), 1);
  EXPECT_EQ(dir.FindPath(hyo, kDirRoot), 0);
  EXPECT_EQ(dir.FindPath(hyo + "\\", kDirRoot), 0);
  EXPECT_EQ(dir.FindPath(hyo + ".txt", kDirRoot), 2);
  EXPECT_EQ(dir.FindPath("\x95", kDirRoot), ResultCode(DirResult::BadPath));    // no folder of half the character
  EXPECT_EQ(dir.FindPath("\x83\x41.jpg", kDirRoot), 3);
  EXPECT_EQ(dir.FindPath("\x83\x61.JPG", kDirRoot), 4);
  EXPECT_EQ(dir.FindPath("\x82\x81", kDirRoot), 5);         // full-width a
  EXPECT_EQ(Listing(dir, hyo + "\\*", 63), std::vector<int32_t>{1});

  TDIRArray greek(7, 70, CodePage::Get(1253));
  greek.AddItem(Entry("\xDC.txt", kDirRoot));  // ά
  greek.AddItem(Entry("\xFC.txt", kDirRoot));  // ό
  EXPECT_EQ(greek.FindPath("\xDC.txt", kDirRoot), 0);
  EXPECT_EQ(greek.FindPath("\xFC.txt", kDirRoot), 1);
  EXPECT_EQ(greek.FindPath("\xA2.TXT", kDirRoot), 0);  // Ά

  TDIRArray cyrillic(7, 70, CodePage::Get(1251));
  cyrillic.AddItem(Entry("\xDF", kDirRoot));  // Я
  EXPECT_EQ(cyrillic.FindPath("\xFF", kDirRoot), 0);  // я
}

TEST_F(DirFixture, DamagedParentNumbersGiveResultCodes) {
  dir.AddItem(Entry("loop1", 1, kAttrFolder));  // 0 and 1 contain each other
  dir.AddItem(Entry("loop2", 0, kAttrFolder));  // 1
  dir.AddItem(Entry("far", 1000));              // 2
  dir.AddItem(Entry("neg", -7, kAttrFolder));   // 3
  dir.AddItem(Entry("in", 0));                  // 4
  EXPECT_EQ(dir.FindPath("..", 2), ResultCode(DirResult::NotInFolder));
  EXPECT_EQ(dir.FindPath("..\\x", 3), ResultCode(DirResult::NotInFolder));
  EXPECT_EQ(dir.FindPath("..\\..\\..\\..\\..", 0), 1);
  EXPECT_EQ(dir.FindPath("..\\..\\..\\in", 1), 4);
  EXPECT_EQ(dir.FindPath("far", -1), ResultCode(DirResult::NotInFolder));
  EXPECT_EQ(dir.FindPath("neg", -1), ResultCode(DirResult::NotInFolder));
  EXPECT_EQ(Listing(dir, "*.*", 63), std::vector<int32_t>{});
  std::vector<int32_t> inCycle = Listing(dir, "*", 63, 0);
  std::sort(inCycle.begin(), inCycle.end());
  EXPECT_EQ(inCycle, (std::vector<int32_t>{1, 4}));
}

TEST_F(DirFixture, OneNameTwiceInAFolderStillResolves) {
  dir.AddItem(Entry("dup", -1));
  dir.AddItem(Entry("DUP", -1));
  dir.AddItem(Entry("dup", 0));
  const int32_t r = dir.FindPath("dup", -1);
  // Which of two equal names wins is left open; the lookup only has to return one of them and not
  // an error.
  EXPECT_TRUE(r == 0 || r == 1) << r;
  EXPECT_EQ(dir.FindPath("dup", 0), 2);
}

// A random tree with names repeated across folders, with deletions and
// revivals, checked against plain definitions of the indexes and the lookup.
TEST_F(DirFixture, IndexesAndLookupsStayRightThroughUpdates) {
  std::mt19937 rng(5);
  const std::vector<std::string> names = {"a", "B", "c.jpg", "C.JPG", "d", "img", "IMG2", "x"};
  std::vector<TDIRItem> model;
  auto pickName = [&] { return names[rng() % names.size()]; };
  for (int i = 0; i < 400; ++i) {
    const int32_t parent = model.empty() ? -1 : static_cast<int32_t>(rng() % (model.size() + 1)) - 1;
    // keep names unique per folder, as the file system does
    std::string name;
    for (int tries = 0; tries < 20; ++tries) {
      name = pickName() + std::to_string(rng() % 6);
      bool clash = false;
      for (const auto& e : model) clash |= !e.IsDeleted() && e.ParentID == parent && Lower(e.Name()) == Lower(name);
      if (!clash) break;
    }
    model.push_back(Entry(name, parent, 0, rng() % 10 == 0));
    dir.AddItem(model.back());
  }
  for (int i = 0; i < 300; ++i) {
    const int32_t no = static_cast<int32_t>(rng() % model.size());
    TDIRItem e = model[static_cast<size_t>(no)];
    if (e.IsDeleted()) {
      bool clash = false;
      for (const auto& o : model) clash |= !o.IsDeleted() && o.ParentID == e.ParentID && Lower(o.Name()) == Lower(e.Name());
      if (clash) continue;
    }
    e.Deleted = e.IsDeleted() ? 0 : 1;
    e.Size = i;
    model[static_cast<size_t>(no)] = e;
    dir.UpdateItem(no, e);
  }

  std::vector<int32_t> live;
  int32_t firstDeleted = -1;
  for (int32_t no = 0; no < static_cast<int32_t>(model.size()); ++no) {
    if (!model[static_cast<size_t>(no)].IsDeleted()) live.push_back(no);
    else if (firstDeleted < 0) firstDeleted = no;
  }
  ASSERT_EQ(dir.LiveCount(), static_cast<int32_t>(live.size()));
  EXPECT_EQ(dir.FirstDeletedSlot(), firstDeleted);
  for (const ChunkedIntegerArray* index : {&dir.NameIndex(), &dir.ParentIndex()}) {
    std::vector<int32_t> got = Contents(*index);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, live);
  }
  for (int32_t p = 1; p < dir.LiveCount(); ++p) {
    ASSERT_LE(NameCompare(dir.NameCodePage(), dir.Item(dir.NameIndex()[p - 1]).Name(), dir.Item(dir.NameIndex()[p]).Name()), 0);
    ASSERT_LE(dir.Item(dir.ParentIndex()[p - 1]).ParentID, dir.Item(dir.ParentIndex()[p]).ParentID);
  }
  for (int32_t folder = -1; folder < static_cast<int32_t>(model.size()); ++folder) {
    for (const std::string& base : names) {
      for (int k = 0; k < 6; ++k) {
        const std::string name = base + std::to_string(k);
        int32_t expected = -2;
        for (int32_t no : live) {
          const TDIRItem& e = model[static_cast<size_t>(no)];
          if (Lower(e.Name()) != Lower(name)) continue;
          if (expected == -2) expected = -3;
          if (e.ParentID == folder) expected = no;
        }
        ASSERT_EQ(dir.FindPath(name, folder), expected) << name << " in " << folder;
      }
    }
  }
}

// A rename or a move (mv) changes the name or the parent of a live entry.
// The indexes must be sorted after each, hold the live entries once, and
// every entry must resolve by its new name in its new folder; the old name
// must no longer lead to it. Thousands of entries in few folders with names
// that differ in case put the changed entry inside long runs of equal keys,
// where a search that met the slot under its new key would go astray.
TEST_F(DirFixture, RenamesAndMovesKeepTheIndexesRight) {
  std::mt19937 rng(11);
  std::vector<TDIRItem> model;
  const int32_t kFolders = 6;
  for (int32_t i = 0; i < kFolders; ++i) model.push_back(Entry("folder" + std::to_string(i), -1, kAttrFolder));
  for (int32_t i = 0; i < 3000; ++i)
    model.push_back(Entry((i % 2 ? "Img" : "img") + std::to_string(i), static_cast<int32_t>(rng() % (kFolders + 1)) - 1));
  for (const TDIRItem& e : model) dir.AddItem(e);
  auto taken = [&](int32_t parent, const std::string& name) {
    for (const TDIRItem& e : model)
      if (e.ParentID == parent && Lower(e.Name()) == Lower(name)) return true;
    return false;
  };
  for (int i = 0; i < 1500; ++i) {
    const auto no = static_cast<int32_t>(kFolders + rng() % (model.size() - kFolders));
    TDIRItem e = model[static_cast<size_t>(no)];
    const std::string oldName(e.Name());
    const int32_t oldParent = e.ParentID;
    // A rename, a move, or both; a case-only rename keeps the name key.
    switch (rng() % 3) {
      case 0: e.ParentID = static_cast<int32_t>(rng() % (kFolders + 1)) - 1; break;
      case 1: e.SetName((rng() % 2 ? "IMG" : "pic") + std::to_string(rng() % 4000)); break;
      default:
        e.ParentID = static_cast<int32_t>(rng() % (kFolders + 1)) - 1;
        e.SetName(std::string(e.Name()) + "x");
    }
    if (Lower(e.Name()) != Lower(oldName) || e.ParentID != oldParent) {
      if (taken(e.ParentID, std::string(e.Name()))) continue;
    }
    model[static_cast<size_t>(no)] = e;
    dir.UpdateItem(no, e);
    ASSERT_EQ(dir.FindPath(e.Name(), e.ParentID), no) << "step " << i;
    if (Lower(oldName) != Lower(e.Name()) || oldParent != e.ParentID)
      ASSERT_NE(dir.FindPath(oldName, oldParent), no) << "step " << i;
  }
  const int32_t n = dir.LiveCount();
  ASSERT_EQ(n, static_cast<int32_t>(model.size()));
  for (const ChunkedIntegerArray* index : {&dir.NameIndex(), &dir.ParentIndex()}) {
    std::vector<int32_t> got = Contents(*index);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), model.size());
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(got[static_cast<size_t>(k)], k);
  }
  for (int32_t p = 1; p < n; ++p) {
    ASSERT_LE(NameCompare(dir.NameCodePage(), dir.Item(dir.NameIndex()[p - 1]).Name(), dir.Item(dir.NameIndex()[p]).Name()), 0);
    ASSERT_LE(dir.Item(dir.ParentIndex()[p - 1]).ParentID, dir.Item(dir.ParentIndex()[p]).ParentID);
  }
  for (int32_t no = 0; no < n; ++no)
    ASSERT_EQ(dir.FindPath(model[static_cast<size_t>(no)].Name(), model[static_cast<size_t>(no)].ParentID), no);
  for (int32_t folder = -1; folder < kFolders; ++folder) {
    std::vector<int32_t> listed = Listing(dir, "*.*", 63, folder), expected;
    for (int32_t no = 0; no < n; ++no)
      if (model[static_cast<size_t>(no)].ParentID == folder) expected.push_back(no);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << "folder " << folder;
  }
}

namespace {

// The two indexes as a flat TIntegerArray keeps them: entry numbers inserted,
// deleted and moved at the positions the probe search gives, step by step as
// the directory defines AddItem and UpdateItem.
class FlatIndexes {
public:
  // Deleted entries are stored too, so that numbers here stay equal to those in the table under
  // test.
  void Add(const TDIRItem& e) {
    entries.push_back(e);
    if (!e.IsDeleted()) Insert(static_cast<int32_t>(entries.size()) - 1);
  }

  // The new entry is stored first because Insert reads it from entries, while the old copy
  // supplies the keys for finding the present positions. Finding them relies on a live entry
  // keeping its folder and its name apart from case, as the test's updates do: the run of equal
  // keys then stays unbroken and the scan from its start reaches the entry.
  void Update(int32_t no, const TDIRItem& e) {
    const TDIRItem old = entries[static_cast<size_t>(no)];
    entries[static_cast<size_t>(no)] = e;
    if (old.IsDeleted() && e.IsDeleted()) return;
    if (old.IsDeleted()) return Insert(no);
    const int32_t oldName = Find(byName, Search(byName, old, false, true), no);
    const int32_t oldParent = Find(byParent, Search(byParent, old, false, true), no);
    if (e.IsDeleted()) {
      byName.Delete(oldName);
      byParent.Delete(oldParent);
      return;
    }
    // Both targets are computed while the entry is still in the index. Inserting at its own
    // position or just after it would leave the order as it is, so an entry at 4 moves for neither
    // 4 nor 5.
    const int32_t newName = Search(byName, e, true, false);
    const int32_t newParent = Search(byParent, e, true, false);
    if (newName != oldName && newName != oldName + 1) byName.Move(oldName, newName);
    if (newParent != oldParent && newParent != oldParent + 1) byParent.Move(oldParent, newParent);
  }

  std::vector<TDIRItem> entries;
  TIntegerArray byName{0, 10, 100};
  TIntegerArray byParent{0, 10, 100};

private:
  void Insert(int32_t no) {
    const TDIRItem& e = entries[static_cast<size_t>(no)];
    const int32_t name = Search(byName, e, true, false);
    const int32_t parent = Search(byParent, e, true, false);
    byName.Insert(name, no);
    byParent.Insert(parent, no);
  }

  int32_t Search(const TIntegerArray& index, const TDIRItem& e, bool forInsert, bool findFirst) const {
    auto compare = [&](int32_t i) {
      const TDIRItem& at = entries[static_cast<size_t>(index[i])];
      return &index == &byName ? -NameCompare(CodePage::Get(1252), at.Name(), e.Name()) : Sign3(e.ParentID, at.ParentID);
    };
    const int32_t n = index.ItemCount();
    if (n == 0) return forInsert ? 0 : -1;
    int32_t r = ProbeSearch(n, 0, compare);
    if (r >= n && !forInsert) r = -1;
    if (r < 0) r = forInsert ? 0 : -1;
    if (!forInsert && r >= 0 && compare(r) != 0) r = -1;
    if (findFirst && !forInsert)
      while (r > 0 && compare(r - 1) == 0) --r;
    return r;
  }

  // Equal keys do not identify an entry, so the number itself is looked for from the start of the
  // run onwards. A start of -1 means scanning from the beginning. A missing number is recorded as
  // a failure, and 0 lets the caller continue.
  static int32_t Find(const TIntegerArray& index, int32_t from, int32_t no) {
    for (int32_t p = std::max(from, 0); p < index.ItemCount(); ++p)
      if (index[p] == no) return p;
    ADD_FAILURE() << "entry " << no << " missing from an index";
    return 0;
  }
};

}  // namespace

// The chunked indexes must hold every entry where the flat arrays would:
// listing order and the order among equal names depend on it. Long runs of
// equal keys (few folders, few names, case variants) make the probe search
// land inside runs; updates of live entries exercise Move within the runs and
// reused slots take new names and folders; the table grows past several
// chunks and shrinks again.
TEST_F(DirFixture, IndexesKeepTheOrderOfFlatArrays) {
  std::mt19937 rng(11);
  const std::vector<std::string> names = {"a", "A", "img", "IMG", "Img", "b.jpg", "B.JPG", "x", "y", "thumbs.db"};
  auto randomEntry = [&] {
    // Twelve possible parents, -1 to 10, and few distinct names keep the runs of equal keys long;
    // the listing loop at the end covers the same range.
    TDIRItem e = Entry(names[rng() % names.size()], static_cast<int32_t>(rng() % 12) - 1);
    e.Size = rng();
    return e;
  };
  FlatIndexes flat;
  auto check = [&](int step) {
    ASSERT_EQ(Contents(dir.NameIndex()), Contents(flat.byName)) << "step " << step;
    ASSERT_EQ(Contents(dir.ParentIndex()), Contents(flat.byParent)) << "step " << step;
  };
  for (int step = 0; step < 18000; ++step) {
    const bool growing = step < 10000;
    const int32_t count = dir.ItemCount();
    const uint32_t op = rng() % 10;
    if (count == 0 || (growing && op < 7)) {
      const TDIRItem e = randomEntry();
      dir.AddItem(e);
      flat.Add(e);
    } else {
      const int32_t no = static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
      TDIRItem e = flat.entries[static_cast<size_t>(no)];
      if (op < 7 && e.IsDeleted() && growing) {
        if (rng() % 2) e = randomEntry();  // the slot reused for another name and folder
        e.Deleted = 0;
      } else if (op < 7) {
        e.Deleted = 1;
      } else if (op < 9) {
        std::string name(e.Name());  // the same name in other case: it may move within its runs
        for (char& c : name) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        e.SetName(name);
      } else {
        e.Size = rng();  // an ordinary update may move the entry within its runs too
      }
      dir.UpdateItem(no, e);
      flat.Update(no, e);
    }
    // Comparing whole indexes is costly, so it happens every tenth step. The last step is 17999,
    // so the check after the loop covers the nine steps since 17990.
    if (step % 10 == 0) check(step);
  }
  check(-1);
  // Counts slots, deleted ones included, so it proves the table once spanned several chunks even
  // though the second phase removes entries from the indexes.
  ASSERT_GT(dir.ItemCount(), 3 * ChunkedIntegerArray::kDefaultChunkLength);
  // Listings read the parent index across chunk boundaries.
  for (int32_t folder = -1; folder < 11; ++folder) {
    std::vector<int32_t> run;
    for (int32_t no : Contents(flat.byParent))
      if (flat.entries[static_cast<size_t>(no)].ParentID == folder) run.push_back(no);
    // Compared without sorting: a listing must follow the parent index exactly, including the
    // order inside a folder's run.
    EXPECT_EQ(Listing(dir, "*", 63, folder), run) << "folder " << folder;
  }
}

TEST_F(DirFixture, UpdateItemDeletesAndRevivesEntries) {
  dir.AddItem(Entry("keep", -1));
  dir.AddItem(Entry("gone", -1));
  TDIRItem e = dir.ReadItem(1);
  e.Deleted = 1;
  dir.UpdateItem(1, e);
  EXPECT_EQ(dir.FindPath("gone", -1), ResultCode(DirResult::BadPath));
  EXPECT_EQ(dir.LiveCount(), 1);
  EXPECT_EQ(dir.ReadItem(1).Name(), "gone");  // the slot keeps its data until reused
  EXPECT_EQ(dir.FirstDeletedSlot(), 1);
  EXPECT_EQ(Listing(dir, "*.*", 63), (std::vector<int32_t>{0}));

  e = Entry("new", -1);
  dir.UpdateItem(1, e);
  EXPECT_EQ(dir.FindPath("new", -1), 1);
  EXPECT_EQ(dir.FirstDeletedSlot(), -1);
  EXPECT_EQ(dir.LiveCount(), 2);

  e.Size = 99;  // a live entry changed in place stays indexed
  dir.UpdateItem(1, e);
  EXPECT_EQ(dir.FindPath("new", -1), 1);
  EXPECT_EQ(dir.ReadItem(1).Size, 99);
}

TEST_F(DirFixture, OutOfRangeNumbersRaise) {
  dir.AddItem(Entry("a", -1));
  dir.AddItem(Entry("b", -1));
  // With two entries, number 2 is the first invalid one: UpdateItem cannot be used to append.
  EXPECT_EQ(MessageOf([&] { dir.UpdateItem(2, Entry("x", -1)); }), "TDIRArray.UpdateItem - invalid itemNo = 2");
  EXPECT_EQ(MessageOf([&] { dir.ReadItem(-1); }), "TDIRArray.ReadItem - invalid itemNo = -1");
  EXPECT_EQ(MessageOf([&] { dir.SetSize(1); }),
            "TDIRArray.SetSize - newSize < itemCount error.  newSize = 1 itemCount = 2");
  EXPECT_THROW(dir.SetSize(-5), Exception);
  TSearchRec rec;
  EXPECT_THROW(dir.FillSearchRec(7, rec), Exception);
}

TEST_F(DirFixture, EntriesGrowByTheSharedPolicy) {
  std::vector<int32_t> capacities;
  for (int i = 0; i < 120; ++i) {
    dir.AddItem(Entry("e" + std::to_string(i), -1));
    if (capacities.empty() || capacities.back() != dir.Capacity()) capacities.push_back(dir.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{14, 42, 98, 168}));
  dir.SetSize(0);
  EXPECT_EQ(dir.Capacity(), 0);
  EXPECT_EQ(dir.LiveCount(), 0);
  EXPECT_EQ(dir.NameIndex().ItemCount(), 0);
  EXPECT_EQ(dir.FindPath("e1", -1), ResultCode(DirResult::BadPath));
}

class SearchFixture : public DirFixture {
protected:
  // The numbers beside the entries are used literally by the tests, so a new entry belongs at the
  // end. Some tests also depend on 7 being the last number.
  SearchFixture() {
    dir.AddItem(Entry("a.txt", -1));                        // 0
    dir.AddItem(Entry("Hidden.txt", -1, kAttrHidden));      // 1
    dir.AddItem(Entry("Folder", -1, kAttrFolder));          // 2
    dir.AddItem(Entry("b.jpg", -1));                        // 3
    dir.AddItem(Entry("sys", -1, kAttrSystem));             // 4
    dir.AddItem(Entry("in.txt", 2));                        // 5
    dir.AddItem(Entry("old.txt", -1, 0, true));             // 6, deleted
    dir.AddItem(Entry("vol", -1, kAttrVolume | 0x20));      // 7
  }
  // Drops order and repeats, for tests where only membership counts.
  static std::set<int32_t> AsSet(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }
};

TEST_F(SearchFixture, AttributesAndMasksSelectEntries) {
  EXPECT_EQ(AsSet(Listing(dir, "*.*", 63)), (std::set<int32_t>{0, 1, 2, 3, 4, 7}));
  // Attributes widen a search: with 0, hidden, system, folder and volume entries are left out,
  // while with kAttrHidden below the plain a.txt is still listed beside Hidden.txt.
  EXPECT_EQ(AsSet(Listing(dir, "*", 0)), (std::set<int32_t>{0, 3}));
  EXPECT_EQ(AsSet(Listing(dir, "*.TXT", kAttrHidden)), (std::set<int32_t>{0, 1}));
  EXPECT_EQ(Listing(dir, "\\folder\\*.txt", 0, 5), (std::vector<int32_t>{5}));
  EXPECT_EQ(Listing(dir, "*", 63, 2), (std::vector<int32_t>{5}));
  // Entry 7 carries 0x20 but also the volume bit, which was not asked for, so it stays out;
  // entries 0 and 3 need no matching bit.
  EXPECT_EQ(AsSet(Listing(dir, "\\*", 0x20, 5)), (std::set<int32_t>{0, 3}));
}

TEST_F(SearchFixture, ResultCodesAndSlots) {
  TSearchRec rec;
  EXPECT_EQ(dir.FindFirst("nothere\\*", 63, -1, rec), ResultCode(DirResult::BadPath));
  EXPECT_EQ(rec.SearchSlot, 0);
  EXPECT_NE(dir.SearchList(0), nullptr);  // the slot stays taken until FindClose
  TSearchRec second;
  EXPECT_EQ(dir.FindFirst("*.png", 63, -1, second), ResultCode(DirResult::NoMoreEntries));
  EXPECT_EQ(second.SearchSlot, 1);
  dir.FindClose(rec);
  EXPECT_EQ(dir.SearchList(0), nullptr);
  TSearchRec third;
  ASSERT_EQ(dir.FindFirst("*.jpg", 63, -1, third), 0);
  EXPECT_EQ(third.SearchSlot, 0);  // the free slot is reused
  EXPECT_EQ(third.Name, "b.jpg");
  EXPECT_EQ(third.ExcludeMask, 0);
  EXPECT_EQ(dir.FindNext(third), ResultCode(DirResult::NoMoreEntries));
  EXPECT_EQ(dir.SearchList(0)->Cursor, 0);
  dir.FindClose(third);
  EXPECT_EQ(dir.FindNext(third), ResultCode(DirResult::SearchClosed));
  third.SearchSlot = -1;
  EXPECT_EQ(dir.FindNext(third), ResultCode(DirResult::NoMoreEntries));
  third.SearchSlot = 99;
  EXPECT_EQ(dir.FindNext(third), ResultCode(DirResult::NoMoreEntries));
  dir.FindClose(third);  // invalid slots are ignored
  dir.FindClose(second);
  EXPECT_EQ(dir.SearchListCount(), 2);
}

TEST_F(SearchFixture, SearchRecordCarriesTheEntry) {
  TDIRItem e = Entry("photo.jpg", 2, 0x21);
  e.Size = 0x0000000300000005;
  e.CreationTime = 0x0102030405060708;
  e.LastAccessTime = 0x1112131415161718;
  e.LastWriteTime = LocalFileTimeToUtc(WallFileTime(2023, 3, 4, 5, 6, 8));
  e.FileName[200] = 'q';  // bytes after the terminator travel along in the find data
  dir.AddItem(e);
  const int32_t no = dir.ItemCount() - 1;

  TSearchRec rec;
  // These values are set beforehand to show that FillSearchRec leaves the search's own fields, the
  // reserved word and the alternate name untouched.
  rec.ExcludeMask = 0x12;
  rec.SearchSlot = 4;
  rec.Win32Data.dwReserved0 = 0x77;
  std::memset(rec.Win32Data.cAlternateFileName, 'A', sizeof(rec.Win32Data.cAlternateFileName));
  dir.FillSearchRec(no, rec);
  EXPECT_EQ(rec.Name, "photo.jpg");
  EXPECT_EQ(rec.Attributes, 0x21);
  // The 64-bit size 0x0000000300000005 is split into 3 and 5, and this field carries only the low
  // half.
  EXPECT_EQ(rec.SizeLow, 5);
  EXPECT_EQ(rec.DosDateTime, Dos(2023, 3, 4, 5, 6, 8));
  EXPECT_EQ(rec.ExcludeMask, 0x12);
  EXPECT_EQ(rec.SearchSlot, 4);
  const Win32FindData& w = rec.Win32Data;
  EXPECT_EQ(w.dwFileAttributes, 0x21u);
  EXPECT_EQ(w.nFileSizeHigh, 3u);
  EXPECT_EQ(w.nFileSizeLow, 5u);
  EXPECT_EQ(w.ftCreationTime.dwLowDateTime, 0x05060708u);
  EXPECT_EQ(w.ftCreationTime.dwHighDateTime, 0x01020304u);
  EXPECT_EQ(w.ftLastAccessTime.dwHighDateTime, 0x11121314u);
  // Compares the whole 260-byte field, so the 'q' at index 200, far behind the terminator, must
  // have been copied.
  EXPECT_EQ(0, std::memcmp(w.cFileName, e.FileName.data(), 260));
  EXPECT_EQ(w.dwReserved0, 0x77u);
  EXPECT_EQ(w.cAlternateFileName[13], 'A');
}

TEST_F(SearchFixture, EncodeItemsZeroFillsSlotsPastTheEnd) {
  // Filled with 0xCC so that bytes EncodeItems failed to write would show. Of the seven slots
  // requested, the first is entry 7 and the other six must become zero.
  std::vector<uint8_t> page(7 * TDIRItem::kSize, 0xCC);
  dir.EncodeItems(7, 7, page.data());  // entry 7 is the last one
  std::vector<uint8_t> expected(TDIRItem::kSize);
  dir.ReadItem(7).Encode(expected.data());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), page.begin()));
  EXPECT_TRUE(std::all_of(page.begin() + TDIRItem::kSize, page.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SearchFixture, SetSizeZeroEndsRunningSearches) {
  TSearchRec rec;
  ASSERT_EQ(dir.FindFirst("*.*", 63, -1, rec), 0);
  dir.SetSize(0);
  EXPECT_EQ(dir.SearchListCount(), 0);
  EXPECT_EQ(dir.FindNext(rec), ResultCode(DirResult::NoMoreEntries));
}
