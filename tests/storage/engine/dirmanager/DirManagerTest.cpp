/*
 * Checks the storage directory through the public file calls and through its internals, reading
 * the raw file where the layout on disk is the point. Several tests create a storage in a
 * temporary folder, let an inner scope destroy it so that its bytes can be read or patched, and
 * then open it again to see what loading makes of them. Entries live in numbered slots, seven to a
 * page, and the pages are chained by a next-page number with -1 as the end. Raw offsets count from
 * byte 280, where the storage header begins.
 */
#include <cstring>

#include "storage/engine/Checksum.h"
#include "storage/engine/pages/PageHeader.h"
#include "storage/files/Env.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "tests/storage/filesystem/sfs/SfsFixture.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
// Reads a little-endian 32-bit field. The top byte is widened to unsigned before the shift by 24,
// because a byte of 0x80 or more promoted to int would be shifted into the sign bit.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// Keeps the names in the order the search yields them, so a test can pin that order. FindFirst and
// FindNext return 0 while there is a match, and FindClose runs even when the first call found
// nothing.
std::vector<std::string> List(TSingleFileSystem& fs, const std::string& pattern = "\\*.*") {
  std::vector<std::string> names;
  TSearchRec rec;
  for (int32_t r = fs.FindFirst(pattern, 0x3F, rec); r == 0; r = fs.FindNext(rec)) names.push_back(rec.Name);
  fs.FindClose(rec);
  return names;
}

// Puts a folder in the root, which is what ParentID -1 stands for. NoOpen makes a later FileOpen
// on it fail. ASSERT_TRUE needs a void function and leaves only this helper, so the calling test
// goes on after a failure here.
void AddFolder(TSingleFileSystem& fs, const std::string& name) {
  TDIRItem folder;
  folder.SetName(name);
  folder.ParentID = -1;
  folder.Attributes = kAttrFolder;
  folder.NoOpen = 1;
  folder.FirstMapPageNo = -1;
  ASSERT_TRUE(FileSystemInternals::Directory(fs).AddItem(folder));
}
}  // namespace

TEST(DirManager, FirstEntryTakesAPageAndSavesTheHeader) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    EXPECT_EQ(FileSystemInternals::PageFile(fs).Header.DirPageCount(), 0);
    EXPECT_EQ(FileSystemInternals::Directory(fs).CreateItem("first", "", "", ""), 0);
  }
  const auto file = ReadAll(name);
  const size_t header = 280;
  EXPECT_EQ(I32At(file, header + 36), 1);  // DirPageCount
  EXPECT_EQ(I32At(file, header + 44), 1);  // DirItemCount
  const int32_t first = I32At(file, header + 40);
  EXPECT_EQ(first, 4);  // the first page handed out after the bitmaps
  const size_t page = PageAt(first);
  EXPECT_EQ(I32At(file, page), -1);
  EXPECT_EQ(file[page + 8], ptDirectory);
  // Six bytes are compared so that the terminating zero counts too. The name sits 224 bytes into
  // its slot, which itself starts after the 32-byte page header.
  EXPECT_EQ(0, std::memcmp(file.data() + page + 32 + 224, "first", 6));
  // The six unused slots, bytes 544 to 3615 of the page, must reach the disk as zeros.
  for (size_t i = page + 32 + 512; i < page + 32 + 7 * 512; ++i) ASSERT_EQ(file[i], 0) << i;
}

TEST(DirManager, EighthEntryChainsASecondPage) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  int32_t firstPage = 0, secondPage = 0;
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    // A page has 4096 - 32 = 4064 bytes for entries, room for seven slots of 512, so e0 to e6 fill
    // the first page and e7 needs the second.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(FileSystemInternals::Directory(fs).CreateItem("e" + std::to_string(i), "", "", ""), i);
    EXPECT_EQ(FileSystemInternals::PageFile(fs).Header.DirPageCount(), 2);
    firstPage = FileSystemInternals::Directory(fs).DirPages[0];
    secondPage = FileSystemInternals::Directory(fs).DirPages[1];
  }
  const auto file = ReadAll(name);
  EXPECT_EQ(I32At(file, PageAt(firstPage)), secondPage);
  EXPECT_EQ(I32At(file, PageAt(secondPage)), -1);
  TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default());
  EXPECT_EQ(FileSystemInternals::Directory(fs).ItemCount(), 8);
  EXPECT_TRUE(fs.FileExists("e7"));
}

TEST(DirManager, DeletedSlotIsReusedWithoutGrowingTheDirectory) {
  TempDir dir;
  TSingleFileSystem fs(dir.File("s.sfs"), 0xFFFF, "", "", "", 0, Env::Default());
  for (int i = 0; i < 5; ++i) PutFile(fs, "f" + std::to_string(i), Bytes(10));
  // Slots 3 and 1 are emptied. The new files must refill 1 and then 3 before slot 5 is appended,
  // which leaves six entries.
  ASSERT_TRUE(fs.DeleteFile("f3"));
  ASSERT_TRUE(fs.DeleteFile("f1"));
  EXPECT_EQ(fs.FileCreate("new1"), 1);  // the lowest deleted slot
  EXPECT_EQ(fs.FileCreate("new3"), 3);
  EXPECT_EQ(fs.FileCreate("new5"), 5);
  EXPECT_EQ(FileSystemInternals::PageFile(fs).Header.DirItemCount(), 6);
}

TEST(DirManager, CreateItemEdgeCases) {
  TempDir dir;
  TSingleFileSystem fs(dir.File("s.sfs"), 0xFFFF, "", "", "", 0, Env::Default());
  auto& d = FileSystemInternals::Directory(fs);
  // An empty path, a lone separator and a path through a folder that does not exist give -1 and
  // must leave no slot behind.
  EXPECT_EQ(d.CreateItem("", "", "", ""), -1);
  EXPECT_EQ(d.CreateItem("\\", "", "", ""), -1);
  EXPECT_EQ(d.CreateItem("/", "", "", ""), -1);
  EXPECT_EQ(d.CreateItem("nofolder\\x", "", "", ""), -1);
  EXPECT_EQ(d.ItemCount(), 0);
  // An overlong name is cut to 259 characters, not refused.
  EXPECT_EQ(d.CreateItem(std::string(300, 'n'), "", "", ""), 0);
  EXPECT_EQ(d.ReadItem(0).Name(), std::string(259, 'n'));
  AddFolder(fs, "pics");
  // The long name has slot 0 and the folder slot 1, so the file gets slot 2 with parent 1. Either
  // slash separates path parts, and the lookup below ignores case.
  EXPECT_EQ(d.CreateItem("pics/a.jpg", "", "", ""), 2);
  EXPECT_EQ(d.ReadItem(2).ParentID, 1);
  EXPECT_TRUE(fs.FileExists("pics\\A.JPG"));
  EXPECT_TRUE(fs.FileExists("pics"));
  EXPECT_FALSE(fs.FileExists("\\"));
  EXPECT_EQ(fs.FileOpen("pics", 0), -1);  // NoOpen
}

TEST(DirManager, OpenCountsAndReleases) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    PutFile(fs, "a", Bytes(1));
    auto& d = FileSystemInternals::Directory(fs);
    std::string key;
    EXPECT_EQ(d.OpenItem("\\", "", key), -1);
    EXPECT_EQ(d.OpenItem("a", "", key), 0);
    EXPECT_EQ(d.OpenCount(0), 1);
    // Releasing an index outside the directory does nothing, and OpenCount answers -1 for it, so 0
    // keeps the meaning of an entry that exists and is not open.
    d.ReleaseItem(-1);
    d.ReleaseItem(5);
    EXPECT_EQ(d.OpenCount(-1), -1);
    EXPECT_EQ(d.OpenCount(5), -1);
    d.ReleaseItem(0);
    EXPECT_EQ(d.OpenCount(0), 0);
  }
  const auto before = ReadAll(name);
  {
    TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default());  // read only: opening writes nothing back
    std::string key;
    EXPECT_EQ(FileSystemInternals::Directory(fs).OpenItem("a", "", key), 0);
  }
  EXPECT_EQ(ReadAll(name), before);
}

TEST(DirManager, ListingOrderAfterLoading) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    for (int i = 0; i < 5; ++i) PutFile(fs, std::to_string(i), Bytes(1));
  }
  TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default());
  // This is neither creation order nor name order, which would both be 0 to 4. A change in how
  // loading arranges the entries would show here.
  EXPECT_EQ(List(fs), (std::vector<std::string>{"1", "3", "4", "2", "0"}));
}

TEST(DirManager, DamagedDirectoryFailsToOpen) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  int32_t dirPage = 0;
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    PutFile(fs, "a", Bytes(1));
    dirPage = FileSystemInternals::PageFile(fs).Header.DirFirstPageNo();
  }
  const auto good = ReadAll(name);
  auto bad = good;
  // Flips one bit in the page's data area, behind its 32-byte header. The storage header stays
  // valid, so the failure has to come from loading the directory and must name this page.
  bad[PageAt(dirPage) + 32 + 300] ^= 0x40;
  WriteAll(name, bad);
  EXPECT_EQ(MessageOf([&] { TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default()); }),
            "TDIRManager.Load - can not load page, pageNo = " + std::to_string(dirPage));

  // Hostile counts in a header whose checksum is right.
  auto patch = [&](size_t at, int32_t value) {
    // Starting from the undamaged bytes keeps the cases from adding up.
    auto bytes = good;
    for (int i = 0; i < 4; ++i) bytes[280 + at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    // The header checksum covers the 244 bytes from offset 12 and is stored at offset 8.
    // Recomputing it gets the patched count past the header check, so that the value itself has to
    // be refused.
    uint32_t sum = CalcChecksum(bytes.data() + 280 + 12, 244, 0);
    for (int i = 0; i < 4; ++i) bytes[280 + 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    WriteAll(name, bytes);
  };
  // Offset 36 holds the directory's page count, 40 its first page and 44 its entry count. The
  // value 8 at offset 44 is a near miss, since the single directory page has only seven slots.
  struct Case {
    size_t at;
    int32_t value;
  } cases[] = {{36, 2147483647}, {36, -1}, {44, 2147483647}, {44, 8}, {40, 9999}, {40, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "=" + std::to_string(c.value));
    patch(c.at, c.value);
    EXPECT_THROW({ TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default()); }, Exception);
  }
}

TEST(DirManager, DirectoryChainThatLoopsIsRefused) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  int32_t firstPage = 0;
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, Env::Default());
    // Fifteen entries need three pages, 7 + 7 + 1, so the header promises a third page that the
    // altered chain never reaches.
    for (int i = 0; i < 15; ++i) ASSERT_GE(FileSystemInternals::Directory(fs).CreateItem("e" + std::to_string(i), "", "", ""), 0);
    firstPage = FileSystemInternals::Directory(fs).DirPages[0];
    const int32_t second = FileSystemInternals::Directory(fs).DirPages[1];
    PageBuffer head;
    // A size of 0 transfers the page header alone, so no data buffer is needed and the entries
    // stay as they are. Loading then meets first, second and first again, and the error names the
    // page met twice.
    ASSERT_TRUE(FileSystemInternals::PageFile(fs).ReadPage(head, second, 0));
    head.Header.NextPageNo = firstPage;  // page 2 points back to page 1
    ASSERT_TRUE(FileSystemInternals::PageFile(fs).WritePage(head, second, 0));
  }
  EXPECT_EQ(MessageOf([&] { TSingleFileSystem fs(name, 0, "", "", "", 0, Env::Default()); }),
            "TDIRManager.Load - can not load page, pageNo = " + std::to_string(firstPage));
}

TEST(DirManager, FolderWithEntriesIsNotDeleted) {
  TempDir dir;
  TSingleFileSystem fs(dir.File("s.sfs"), 0xFFFF, "", "", "", 0, Env::Default());
  AddFolder(fs, "d");
  PutFile(fs, "d\\x", Bytes(10));
  // The folder is slot 0 and the file in it is slot 1 with parent 0. Were the folder deleted
  // first, the next entry put in slot 0 would become the parent of that file.
  EXPECT_FALSE(fs.DeleteFile("d"));
  EXPECT_EQ(fs.FileCreate("d"), -16);
  ASSERT_TRUE(fs.DeleteFile("d/x"));
  EXPECT_TRUE(fs.DeleteFile("d"));
  EXPECT_EQ(fs.FileCreate("y"), 0);  // the folder's slot, with nothing left to adopt
  EXPECT_EQ(List(fs, "y\\*.*"), std::vector<std::string>{});
}

// The directory takes its code page from the Env the storage is opened with,
// not from anything process-wide: two storages open side by side in 1253 and
// 1252 hold DC and FC (ά and ό; Ü and ü) as two names and as one.
TEST(DirManager, NamesFollowTheCodePageOfTheStoragesEnv) {
  TempDir dir;
  Env greek, western;
  greek.SetNameCodePage(1253);
  western.SetNameCodePage(1252);
  TSingleFileSystem g(dir.File("g.sfs"), 0xFFFF, "", "", "", 0, greek);
  TSingleFileSystem w(dir.File("w.sfs"), 0xFFFF, "", "", "", 0, western);
  TDIRManager& gd = FileSystemInternals::Directory(g);
  TDIRManager& wd = FileSystemInternals::Directory(w);
  ASSERT_EQ(gd.CreateItem("\xDC.txt", "", "", ""), 0);
  ASSERT_EQ(gd.CreateItem("\xFC.txt", "", "", ""), 1);
  ASSERT_EQ(wd.CreateItem("\xDC.txt", "", "", ""), 0);
  // In 1253 the two bytes are different letters, so the second name got its own slot. In 1252 they
  // are one letter in two cases, and the lookup lands on slot 0.
  EXPECT_EQ(gd.FindPath("\xFC.txt"), 1);
  EXPECT_EQ(wd.FindPath("\xFC.txt"), 0);
  // A 932 storage keeps 表 (95 5C) whole when it makes an entry in a folder.
  Env japanese;
  japanese.SetNameCodePage(932);
  TSingleFileSystem j(dir.File("j.sfs"), 0xFFFF, "", "", "", 0, japanese);
  TDIRManager& jd = FileSystemInternals::Directory(j);
  // The second byte, 5C, is also the backslash. Splitting the path byte by byte would look for a
  // folder named 95 alone and fail. The path below is 95 5C, then a real separator 5C, then the
  // file name.
  AddFolder(j, "\x95\x5C");
  EXPECT_EQ(jd.CreateItem("\x95\x5C\\x.txt", "", "", ""), 1);
  EXPECT_EQ(jd.ReadItem(1).ParentID, 0);
  EXPECT_EQ(jd.ReadItem(1).Name(), "x.txt");
  EXPECT_EQ(jd.FindPath("\\\x95\x5C\\X.TXT"), 1);
}
