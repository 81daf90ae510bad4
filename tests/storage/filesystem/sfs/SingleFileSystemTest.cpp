/*
 * Exercises a storage file that holds many named files, through handles, folder listings,
 * replacement, passwords, part files and error reports. A typical test makes a storage in its own
 * temporary folder, fills it with PutFile, lets the object go out of scope so that its contents
 * reach the disk, then opens the storage again or reads its raw bytes. Tests that need control
 * over disk, clock or random bytes pass a TestEnv in place of the default environment. Where
 * handles cannot show the effect, FileSystemInternals gives access to the directory, page file and
 * free space beneath them. Expected sizes rest on pages of 4096 bytes that carry 4064 bytes of
 * file data.
 */
#include <cstring>

#include "storage/engine/directory/TSearchRec.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/freespace/FreeSpaceManager.h"
#include "storage/files/SFSFileCtrl.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/engine/pages/PageFileManager.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "tests/storage/filesystem/sfs/SfsFixture.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TestEnv.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {
std::unique_ptr<TSingleFileSystem> Create(const std::string& name, const std::string& password = {},
                                          uint8_t compression = 0) {
  // Mode 0xFFFF makes a new storage and also replaces one already lying under that name, which the
  // fixed environment test relies on when it builds the same file twice.
  return std::make_unique<TSingleFileSystem>(name, 0xFFFF, password, "", "", compression, Env::Default());
}
std::unique_ptr<TSingleFileSystem> Open(const std::string& name, uint16_t mode = 2,
                                        const std::string& password = {}, Env& env = Env::Default()) {
  // A storage that cannot be opened raises from the constructor, so callers get either a usable
  // object or an Exception, never a null pointer. The compression passed here is 0 because opening
  // ignores it.
  return std::make_unique<TSingleFileSystem>(name, mode, password, "", "", 0, env);
}
}  // namespace

TEST(SingleFileSystem, HandlesAreNumberedInOrderAndNeverReused) {
  TempDir dir;
  auto fs = Create(dir.File("s.sfs"));
  PutFile(*fs, "a", Bytes(10));
  EXPECT_EQ(fs->FileOpen("a", 0), 1);  // PutFile used 0
  EXPECT_EQ(fs->FileOpen("a", 0), 2);
  EXPECT_EQ(fs->FileOpen("a", 0), 3);
  // Closing a handle in the middle leaves a gap: the next open gives 4, not the 2 just released,
  // so a stale handle cannot come to mean another file.
  fs->FileClose(2);
  EXPECT_EQ(fs->FileOpen("a", 0), 4);
  EXPECT_EQ(fs->FileOpen("missing", 0), -1);
}

TEST(SingleFileSystem, FilesRoundTripAcrossReopenWithAndWithoutPassword) {
  for (const std::string password : {"", "storage secret"}) {
    SCOPED_TRACE(password);
    TempDir dir;
    const auto name = dir.File("s.sfs");
    // The big file fills three pages and puts 17 bytes in a fourth, 12209 bytes in all; the small
    // one stays within a single page. Together with the empty file they cover full, partial and
    // absent data pages.
    const auto big = Bytes(3 * 4064 + 17, 5), small = Bytes(100, 9);
    {
      auto fs = Create(name, password, 7);
      PutFile(*fs, "big.bin", big);
      PutFile(*fs, "small.bin", small);
      PutFile(*fs, "empty.bin", {});
    }
    // The first object is gone by now, so what is read below comes from the disk and not from
    // pages still held in memory.
    auto fs = Open(name, 0, password);
    EXPECT_EQ(fs->Encrypted(), !password.empty());
    EXPECT_EQ(fs->DefaultCompression(), 7);
    EXPECT_EQ(GetFile(*fs, "big.bin"), big);
    EXPECT_EQ(GetFile(*fs, "small.bin"), small);
    EXPECT_TRUE(GetFile(*fs, "empty.bin").empty());
    // Stored as big.bin and asked for in capitals: names are matched without regard to case.
    EXPECT_TRUE(fs->FileExists("BIG.BIN"));
  }
}

TEST(SingleFileSystem, StoragePasswordIsChecked) {
  TempDir dir;
#ifdef _WIN32
  const auto name = dir.File("s.sfs");  // Windows names cannot hold a quotation mark
#else
  const auto name = dir.File("s\"q.sfs");
#endif
  { auto fs = Create(name, "pw"); }
  // The message quotes the file name, and the name holds a quotation mark where the platform
  // allows one, so the test also covers how such a mark is written in a message.
  const std::string expected =
      "TSingleFileSystem.Create - invalid password specified, file name = " + QuotedName(name);
  EXPECT_EQ(MessageOf([&] { Open(name, 0, ""); }), expected);
  EXPECT_EQ(MessageOf([&] { Open(name, 0, "wrong"); }), expected);
#ifndef _WIN32
  // Both sides of the comparisons above could agree on an undoubled mark, so this pins down that
  // QuotedName really doubles it.
  EXPECT_NE(expected.find("s\"\"q.sfs"), std::string::npos);
#endif
  EXPECT_TRUE(CheckPassword(name, "pw", Env::Default()));

  const auto plain = dir.File("plain.sfs");
  { auto fs = Create(plain); }
  // A password given for a storage that has none is no error; it is dropped, and Password stays
  // empty.
  auto fs = Open(plain, 0, "anything");
  EXPECT_TRUE(fs->Password.empty());
}

TEST(SingleFileSystem, DefaultCompressionOnlyAtCreation) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  { auto fs = Create(name, "", 5); }
  // The values lie below and above the stored 5, so neither the argument itself nor a minimum or
  // maximum of the two would pass for all three.
  for (uint8_t ignored : {0, 1, 9}) {
    auto fs = std::make_unique<TSingleFileSystem>(name, 2, "", "", "", ignored, Env::Default());
    EXPECT_EQ(fs->DefaultCompression(), 5);
  }
}

TEST(SingleFileSystem, ReadsStopAtTheEndAndSeekFromTheEnd) {
  TempDir dir;
  auto fs = Create(dir.File("s.sfs"));
  const auto data = Bytes(5000);
  PutFile(*fs, "f", data);
  int32_t h = fs->FileOpen("f", 0);
  uint8_t buf[100];
  // The second argument is the origin: 0 counts from the start, 1 from the current position, 2
  // from the end. The result is the new absolute position, so seeking 0 from the end yields the
  // size.
  EXPECT_EQ(fs->FileSeek(h, 2, 0), 5000);
  EXPECT_EQ(fs->FileRead(h, buf, 100), 0);
  // Ten bytes remain after 5000 - 10 = 4990, so a request for 100 returns 10 and leaves the
  // position at 5000, which the seek from the current position confirms.
  EXPECT_EQ(fs->FileSeek(h, 2, -10), 4990);
  EXPECT_EQ(fs->FileRead(h, buf, 100), 10);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 4990, 10));
  EXPECT_EQ(fs->FileSeek(h, 1, 0), 5000);
  // Seeking past the end is allowed and does not lengthen the file; the read there returns 0.
  EXPECT_EQ(fs->FileSeek(h, 2, 5), 5005);
  EXPECT_EQ(fs->FileRead(h, buf, 100), 0);
  EXPECT_EQ(fs->FileSeek(h, 0, -3), -3);  // not guarded, but reads there give nothing
  EXPECT_EQ(fs->FileRead(h, buf, 100), 0);
  // A handle that was never given out yields 0, which a caller cannot tell from a valid seek to
  // the start.
  EXPECT_EQ(fs->FileSeek(99, 0, 10), 0);
}

TEST(SingleFileSystem, WritesAtThePageBoundary) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  auto fs = Create(name);
  // 4064 bytes fill exactly one page. Offset 4063 is then the last byte of that page and offset
  // 4064 the first byte of a page not yet taken.
  PutFile(*fs, "f", Bytes(4064));
  int32_t h = fs->FileOpen("f", 2);
  uint8_t x = 0xAB, y = 0xCD;
  fs->FileSeek(h, 0, 4063);
  ASSERT_EQ(fs->FileWrite(h, &x, 1), 1);
  // The entry is read while the handle is still open, so the size must be recorded by the write
  // and not first by FileClose. Item 0 is f, the only file stored.
  TDIRItem entry = FileSystemInternals::Directory(*fs).ReadItem(0);
  EXPECT_EQ(entry.Size, 4064);
  // This write appends: the size goes from 4064 to 4065 and a second page is needed for a single
  // byte.
  fs->FileSeek(h, 0, 4064);
  ASSERT_EQ(fs->FileWrite(h, &y, 1), 1);
  entry = FileSystemInternals::Directory(*fs).ReadItem(0);
  EXPECT_EQ(entry.Size, 4065);
  fs->FileClose(h);
  auto back = GetFile(*fs, "f");
  ASSERT_EQ(back.size(), 4065u);
  EXPECT_EQ(back[4063], 0xAB);
  EXPECT_EQ(back[4064], 0xCD);
}

TEST(SingleFileSystem, SetSizeMovesThePositionAndDeletingFreesTheName) {
  TempDir dir;
  auto fs = Create(dir.File("s.sfs"));
  PutFile(*fs, "f", Bytes(10000));
  int32_t h = fs->FileOpen("f", 2);
  // Cutting the file from 10000 to 3000 bytes also puts the position at the new end, as the next
  // seek by 0 from the current position shows.
  EXPECT_EQ(fs->FileSetSize(h, 3000), 3000);
  EXPECT_EQ(fs->FileSeek(h, 1, 0), 3000);
  // Failures come back as distinct negative codes: -6 for an unknown handle here, and -16 below
  // for creating a file whose name is taken.
  EXPECT_EQ(fs->FileSetSize(77, 10), -6);
  EXPECT_FALSE(fs->DeleteFile("f"));  // open
  EXPECT_EQ(fs->FileCreate("f"), -16);
  fs->FileClose(h);
  const auto full = Bytes(10000);
  // Shortening keeps the leading bytes: what remains must equal the first 3000 bytes of the
  // original content.
  EXPECT_EQ(GetFile(*fs, "f"), std::vector<uint8_t>(full.begin(), full.begin() + 3000));
  EXPECT_TRUE(fs->DeleteFile("f"));
  EXPECT_FALSE(fs->FileExists("f"));
  EXPECT_EQ(fs->FileOpen("f", 0), -1);
}

TEST(SingleFileSystem, FileWithItsOwnPasswordAsksThroughTheHandler) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  const auto data = Bytes(6000, 3);
  {
    auto fs = Create(name, "outer");
    PutFile(*fs, "secret.bin", data, "inner");
  }
  auto fs = Open(name, 0, "outer");
  int asked = 0;
  std::string answer = "wrong";
  // The handler is asked again after each wrong answer until the password fits or cancel is set.
  // It answers "wrong" first and then switches to "inner"; an empty answer sets cancel.
  fs->OnPassword = [&](TSingleFileSystem&, const std::string& file, std::string& password, bool& cancel) {
    ++asked;
    EXPECT_EQ(file, "secret.bin");
    password = answer;
    cancel = answer.empty();
    if (answer == "wrong") answer = "inner";
  };
  // The password passed to the open, "guess", is tried before the handler. It fails, the handler's
  // "wrong" fails, and its "inner" succeeds, which makes two calls.
  EXPECT_EQ(GetFile(*fs, "secret.bin", "guess"), data);
  EXPECT_EQ(asked, 2);

  answer = "";
  EXPECT_EQ(fs->FileOpen("secret.bin", 0, "guess"), -1);  // cancelled
#ifndef _WIN32
  fs->OnPassword = nullptr;
  EXPECT_EQ(fs->FileOpen("secret.bin", 0, "guess"), -1);  // no user interface: cancelled
#endif
}

TEST(SingleFileSystem, EncipheredDataDoesNotLieInTheClear) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  // One full page of a single repeated letter: any stretch stored unenciphered would show up as a
  // long run, while 64 equal bytes in a row are not to be expected in enciphered data.
  std::vector<uint8_t> text(4064, 'A');
  {
    auto fs = Create(name, "pw");
    PutFile(*fs, "a.txt", text);
  }
  const auto file = ReadAll(name);
  const std::string run(64, 'A');
  EXPECT_EQ(std::string(file.begin(), file.end()).find(run), std::string::npos);
}

namespace {
int64_t UsedPages(TSingleFileSystem& fs) {
  int64_t used = 0;
  // A set bit marks a free page, so the clear ones are counted. The tests compare counts taken at
  // different moments and do not depend on the absolute number.
  for (int64_t r = 0; r < FileSystemInternals::PageFile(fs).Header.FilePageCount() - 1; ++r) used += FileSystemInternals::FreeSpace(fs).PFSBit(r) ? 0 : 1;
  return used;
}
}  // namespace

// On a full disk a write fails; the pages it took for bytes it never stored
// go back to the free space, and the files stored before are untouched.
TEST(SingleFileSystem, AWriteThatFailsOnAFullDiskKeepsNoPage) {
  TempDir dir;
  const std::string name = dir.File("full.sfs");
  const auto first = Bytes(3 * 4064 + 10, 3);
  int64_t usedBefore = 0;
  {
    auto fs = Create(name);
    PutFile(*fs, "a.bin", first);
    usedBefore = UsedPages(*fs);
  }
  // Measured after the storage is closed, so it is the final length on disk; the limits below are
  // this length plus some room.
  const auto size = static_cast<int64_t>(ReadAll(name).size());
  // No room at all, room for one page, and room that ends 100 bytes into a sixth page. The write
  // needs 20 pages of data, so it cannot fit in any of the three cases.
  for (int64_t room : {int64_t{0}, int64_t{4096}, int64_t{5 * 4096 + 100}}) {
    SCOPED_TRACE(room);
    TestEnv full;
    // The lambda holds size and room by reference, and the environment is declared outside the
    // inner block so that it outlives the storage using it.
    full.Parts = [&](const std::string& n, bool ro, bool ex, bool) -> std::unique_ptr<TSFSAbstractFile> {
      return std::make_unique<FullVolumeFile>(n, ro, ex, size + room);
    };
    {
      auto fs = Open(name, 2, {}, full);
      const auto big = Bytes(20 * 4064, 9);
      const int32_t h = fs->FileOpen("b.bin", 0xFFFF, "");
      ASSERT_GE(h, 0);
      // The result is 0 and not a partial count, even when several pages would have fitted.
      EXPECT_EQ(fs->FileWrite(h, big.data(), static_cast<int32_t>(big.size())), 0);
      fs->FileClose(h);
      // The handle must be closed first, because an open file cannot be deleted. Removing b.bin
      // leaves a.bin alone again, so the count can be compared with the one taken before.
      fs->DeleteFile("b.bin");
      EXPECT_EQ(UsedPages(*fs), usedBefore) << "every page the write took is free again";
    }
    // Opened with the ordinary environment, this checks what actually reached the disk, not just
    // the state in memory of the storage that failed.
    auto fs = Open(name);
    EXPECT_EQ(GetFile(*fs, "a.bin"), first);
    EXPECT_EQ(UsedPages(*fs), usedBefore);
  }
}

// The environment a storage is made with reaches every layer: its clock dates
// the entries, its random bytes make the page keys of the storage and of a
// stored file with its own password. Made twice alike, the storage comes out
// byte for byte the same.
TEST(SingleFileSystem, AFixedEnvironmentMakesTheSameStorageEveryTime) {
  TempDir dir;
  const std::string name = dir.File("same.sfs");
  const auto make = [&] {
    TestEnv env;
    env.Now = [] { return kFixedNow; };
    // Byte i is i * 7 + 1 cut to eight bits: 1, 8, 15 and so on. The environment is built anew in
    // each call, so both runs start from the same state.
    env.Random = TestEnv::Pattern([](size_t i) { return static_cast<uint8_t>(i * 7 + 1); });
    {
      TSingleFileSystem fs(name, 0xFFFF, "outer", "Which?", "that", 0, env);
      PutFile(fs, "a.bin", Bytes(5000, 2));
      PutFile(fs, "own.bin", Bytes(300, 3), "inner");
    }
    // Read only after the block has destroyed the storage; before that, the file on disk might
    // lack changes still held in memory.
    return ReadAll(name);
  };
  const auto first = make();
  EXPECT_EQ(make(), first);

  auto fs = Open(name, 0, "outer");
  TSearchRec rec;
  ASSERT_EQ(fs->FindFirst("*.*", 63, rec), 0);
  int entries = 0;
  // FindFirst has already filled rec, so the body runs before the first FindNext.
  do {
    SCOPED_TRACE(rec.Name);
    ++entries;
    const Win32FindData& w = rec.Win32Data;
    // The time comes as two 32-bit halves. The high one is widened to 64 bits before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(uint64_t{w.ftCreationTime.dwHighDateTime} << 32 | w.ftCreationTime.dwLowDateTime, kFixedNow);
    EXPECT_EQ(uint64_t{w.ftLastWriteTime.dwHighDateTime} << 32 | w.ftLastWriteTime.dwLowDateTime, kFixedNow);
  } while (fs->FindNext(rec) == 0);
  fs->FindClose(rec);
  EXPECT_EQ(entries, 2);
}

// A new version is written under a name of its own and takes the old one's
// place, in the old one's entry, only when it is whole; the old version's
// pages go back.
TEST(SingleFileSystem, ReplaceFilePutsACompleteFileInTheOldOnesPlace) {
  TempDir dir;
  auto fs = Create(dir.File("r.sfs"));
  const auto oldData = Bytes(9000, 1);
  const auto newData = Bytes(5000, 2);
  PutFile(*fs, "photo.png", oldData);
  // Taken before ~new is written. 9000 bytes need 3 pages and 5000 need 2, so writing the new file
  // adds 2 and the replacement gives back 3: one page fewer than here.
  const int64_t usedWithOld = UsedPages(*fs);
  const int32_t slot = fs->FindEntry("photo.png");
  PutFile(*fs, "~new", newData);
  // Preset to a value that ReplaceFile would not produce, so the empty string checked below proves
  // that the call itself set it.
  std::string leftover = "unset";
  ASSERT_TRUE(fs->ReplaceFile("~new", "PHOTO.png", &leftover));
  EXPECT_EQ(leftover, "");
  EXPECT_EQ(fs->FindEntry("photo.png"), slot) << "the target keeps its entry";
  EXPECT_EQ(fs->EntryInfo(slot).Name, "photo.png") << "and its name as stored";
  EXPECT_FALSE(fs->FileExists("~new"));
  EXPECT_EQ(GetFile(*fs, "photo.png"), newData);
  EXPECT_EQ(UsedPages(*fs), usedWithOld - 1) << "the old version's 3 data pages are free, the new one has 2";

  // A name not taken yet; refusals change nothing.
  ASSERT_GE(fs->FileCreate("\\album"), 0);
  // The folder is made by hand: an ordinary entry is created, then its attributes are rewritten to
  // kAttrFolder directly in the directory.
  TDIRItem folder = FileSystemInternals::Directory(*fs).ReadItem(FileSystemInternals::Directory(*fs).FindPath("album"));
  folder.Attributes = kAttrFolder;
  FileSystemInternals::Directory(*fs).WriteItem(FileSystemInternals::Directory(*fs).FindPath("album"), folder);
  PutFile(*fs, "~b", Bytes(100, 3));
  PutFile(*fs, "album\\~c", Bytes(100, 4));
  // Held open through the whole table, so that photo.png is in use both as a target in the first
  // case and as a source in the last.
  const int32_t open = fs->FileOpen("photo.png", 0);
  struct Case {
    const char* source;
    const char* target;
  };
  // In order: the target is open, the target is a folder, source and target lie in different
  // folders, the source does not exist, the target's folder does not exist, the source is open.
  const Case refused[] = {{"~b", "photo.png"},     {"~b", "album"},  {"album\\~c", "other.png"},
                          {"missing", "x.png"},    {"~b", "nodir\\x"}, {"photo.png", "y.png"}};
  for (const Case& c : refused) {
    EXPECT_FALSE(fs->ReplaceFile(c.source, c.target)) << c.source << " -> " << c.target;
    // A refusal must leave the source in place; "missing" is exempt because it never existed.
    EXPECT_TRUE(c.source == std::string("missing") || fs->FileExists(c.source)) << c.source;
  }
  fs->FileClose(open);
  // With no file under the target name, the replacement amounts to a rename.
  ASSERT_TRUE(fs->ReplaceFile("~b", "b.png"));
  EXPECT_EQ(GetFile(*fs, "b.png"), Bytes(100, 3));
  EXPECT_EQ(GetFile(*fs, "photo.png"), newData);
}

namespace {
// album\a.bin (5000 bytes), album\b.bin (own password), top.bin, and a
// deleted gone.bin.
std::unique_ptr<TSingleFileSystem> SmallTree(const std::string& name) {
  auto fs = Create(name);
  EXPECT_GE(fs->CreateFolder("album"), 0);
  PutFile(*fs, "gone.bin", Bytes(10));
  PutFile(*fs, "album\\a.bin", Bytes(5000));
  PutFile(*fs, "album\\b.bin", Bytes(20), "own");
  PutFile(*fs, "top.bin", Bytes(30));
  // Deleted last on purpose: had it gone earlier, one of the files written after it could have
  // taken its slot, and the tests below count on one deleted entry.
  EXPECT_TRUE(fs->DeleteFile("gone.bin"));
  return fs;
}

std::vector<std::string> Names(const std::vector<EntryDetails>& entries) {
  std::vector<std::string> names;
  for (const EntryDetails& e : entries) names.push_back(e.Name);
  return names;
}
}  // namespace

TEST(SingleFileSystem, FolderListingsCarryEntryNumbersByPathOrNumber) {
  TempDir dir;
  auto fs = SmallTree(dir.File("s.sfs"));
  // The order a plain directory search yields.
  auto searched = [&fs](const std::string& pattern) {
    std::vector<std::string> names;
    TSearchRec rec;
    // A nonzero result ends the loop, whether nothing matched or the matches ran out; FindClose is
    // called in both cases.
    for (int32_t r = fs->FindFirst(pattern, 63, rec); r == 0; r = fs->FindNext(rec)) names.push_back(rec.Name);
    fs->FindClose(rec);
    return names;
  };
  const std::vector<std::string> inAlbum = searched("album\\*.*"), inRoot = searched("*.*");
  ASSERT_EQ(inAlbum.size(), 2u);
  ASSERT_EQ(inRoot.size(), 2u);  // album and top.bin: gone.bin's slot is free
  const int32_t album = fs->FindEntry("album");
  ASSERT_GE(album, 0);
  // A path, the same path with a trailing slash and the entry number must give the same listing,
  // in the same order as the search.
  for (const auto& listing : {fs->FolderEntries("album"), fs->FolderEntries("album/"), fs->FolderEntries(album)}) {
    EXPECT_EQ(Names(listing), inAlbum);
    for (const EntryDetails& e : listing) EXPECT_EQ(e.EntryNo, fs->FindEntry("album\\" + e.Name)) << e.Name;
  }
  for (const auto& listing : {fs->FolderEntries(""), fs->FolderEntries("\\"), fs->FolderEntries(kDirRoot)})
    EXPECT_EQ(Names(listing), inRoot);
  // A file and an unknown path both give an empty list instead of raising an error.
  EXPECT_TRUE(fs->FolderEntries("top.bin").empty());
  EXPECT_TRUE(fs->FolderEntries("missing").empty());
  // Every listing closed its search, the failed ones too.
  const TDIRArray& table = *FileSystemInternals::Directory(*fs).DirArray;
  // A slot still holding a search would be one that was never closed, so each must be null after
  // the listings above.
  for (int32_t slot = 0; slot < table.SearchListCount(); ++slot) EXPECT_EQ(table.SearchList(slot), nullptr) << slot;
}

TEST(SingleFileSystem, EntryInfoAndStorageInfoReportTheDirectory) {
  TempDir dir;
  const auto name = dir.File("s.sfs");
  auto fs = SmallTree(name);
  const EntryDetails album = fs->EntryInfo(fs->FindEntry("album"));
  EXPECT_TRUE(album.IsFolder());
  EXPECT_EQ(album.ParentNo, kDirRoot);
  EntryDetails a, b;
  ASSERT_TRUE(fs->FileInfo("album\\a.bin", a));
  ASSERT_TRUE(fs->FileInfo("album/b.bin", b));
  EXPECT_FALSE(a.IsFolder());
  EXPECT_EQ(a.ParentNo, album.EntryNo);
  EXPECT_EQ(a.StoredSize, 5000);
  EXPECT_FALSE(a.HasPassword);
  EXPECT_TRUE(b.HasPassword);
  EXPECT_FALSE(fs->FileInfo("missing", a));
  // The root has no entry of its own to report, so asking for it fails like an unknown name.
  EXPECT_FALSE(fs->FileInfo("\\", a));
  // Entry numbers start at 0, so the count itself is the first number out of range. Unlike
  // FileInfo, which returns false, EntryInfo raises.
  EXPECT_THROW(fs->EntryInfo(fs->EntryCount()), Exception);

  EXPECT_TRUE(fs->FileSetWriteTime("album\\a.bin", 0x01D0000012345678ULL));
  EXPECT_EQ(fs->EntryInfo(fs->FindEntry("album\\a.bin")).LastWriteTime, 0x01D0000012345678ULL);
  EXPECT_FALSE(fs->FileSetWriteTime("missing", 1));
  EXPECT_LT(fs->CreateFolder("no\\such"), 0);

  const StorageSummary info = fs->StorageInfo();
  // Three files are a.bin, b.bin and top.bin; gone.bin is counted under DeletedEntries instead,
  // though its slot still belongs to the directory's entry count.
  EXPECT_EQ(info.Files, 3);
  EXPECT_EQ(info.Folders, 1);
  EXPECT_EQ(info.FilesWithPassword, 1);
  EXPECT_EQ(info.DeletedEntries, 1);
  EXPECT_FALSE(info.Encrypted);
  EXPECT_EQ(info.Header.DirItemCount(), fs->EntryCount());
  EXPECT_EQ(info.Layout.PartFiles, std::vector<std::string>{name});
  // Widened to 64 bits before multiplying, so that the product of page count and page size cannot
  // overflow in a narrower type.
  EXPECT_EQ(info.Layout.LogicalSize, int64_t{info.Header.FilePageCount()} * info.Header.PageSize());
  EXPECT_GT(info.FreePages, 0);
  EXPECT_LT(info.FreePages, int64_t{info.ExtentCount} * info.Header.ExtentPageCount());
}

TEST(SingleFileSystem, CreateStorageTakesAPartSizeAndADefaultCompression) {
  TempDir dir;
  const auto whole = dir.File("whole.sfs"), split = dir.File("split.sfs");
  // A part size of -1 means no splitting, and the storage stays in one file; the other storage is
  // limited to 64 KB per part.
  TSingleFileSystem::CreateStorage(whole, "pw", "", "", 3, -1, Env::Default());
  TSingleFileSystem::CreateStorage(split, "", "", "", 7, 64 * 1024, Env::Default());
  {
    auto fs = Open(whole, 2, "pw");
    EXPECT_TRUE(fs->Encrypted());
    EXPECT_EQ(fs->DefaultCompression(), 3);
    EXPECT_EQ(fs->Layout().PartFiles.size(), 1u);
  }
  const auto data = Bytes(200 * 1024, 3);
  {
    auto fs = Open(split);
    EXPECT_EQ(fs->DefaultCompression(), 7);
    PutFile(*fs, "big.bin", data);
  }
  auto fs = Open(split, 0);
  const StorageLayout layout = fs->Layout();
  EXPECT_EQ(layout.MaxPartSize, 64 * 1024);
  // 200 KB of data is 204800 bytes, and 204800 / 65536 is a little over 3, so at least four parts
  // are needed.
  EXPECT_GE(layout.PartFiles.size(), 4u);
  EXPECT_EQ(GetFile(*fs, "big.bin"), data);
}


// An explicit Flush reports a failed flush of any part, after every part was
// flushed; destruction flushes in silence.
TEST(SingleFileSystem, FlushRaisesWhatThePartFilesRaise) {
  TempDir dir;
  const std::string name = dir.File("s.sfs");
  // Shared by reference with each part file the environment makes, so it counts flushes across all
  // parts of a storage.
  int flushes = 0;
  TestEnv env;
  env.Parts = [&](const std::string& n, bool ro, bool ex, bool) -> std::unique_ptr<TSFSAbstractFile> {
    return std::make_unique<UnflushableFile>(n, ro, ex, flushes);
  };
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, env);
    PutFile(fs, "a", Bytes(10000));
    EXPECT_EQ(MessageOf([&] { fs.Flush(); }), "TSFSDiskFile.Flush - can not flush " + QuotedName(name) +
                                                  ": Input/output error");
  }
  // A split storage: both parts are asked, the first failure is raised.
  const std::string split = dir.File("split.sfs");
  // Made with the ordinary environment and reopened with the failing one, so just the flushes of
  // the opened storage are counted.
  TSingleFileSystem::CreateStorage(split, "", "", "", 0, 64 * 1024, Env::Default());
  TSingleFileSystem fs(split, kReadWrite, "", "", "", 0, env);
  // 100000 bytes exceed one part of 65536, which forces a second part file.
  PutFile(fs, "big", Bytes(100000));
  ASSERT_GE(fs.Layout().PartFiles.size(), 2u);
  // Reset here so that flushes during opening and writing do not count; afterwards the number must
  // equal the number of parts, although the first one already failed.
  flushes = 0;
  EXPECT_EQ(MessageOf([&] { fs.Flush(); }), "TSFSDiskFile.Flush - can not flush " + QuotedName(split) +
                                                ": Input/output error");
  EXPECT_EQ(flushes, static_cast<int>(fs.Layout().PartFiles.size()));
}

// Opening a stored file in a writable storage records its access time; with
// RecordAccessTimes cleared the storage's bytes stay as they were, and a
// write still records what it changed.
TEST(SingleFileSystem, AccessTimesAreRecordedUnlessTurnedOff) {
  TempDir dir;
  const std::string name = dir.File("looked-at.sfs");
  uint64_t now = kFixedNow;
  TestEnv env;
  // The clock reads now by reference, so the test moves time forward simply by adding to the
  // variable.
  env.Now = [&now] { return now; };
  {
    TSingleFileSystem fs(name, 0xFFFF, "", "", "", 0, env);
    PutFile(fs, "a.bin", Bytes(5000, 4));
  }
  const std::vector<uint8_t> made = ReadAll(name);
  // One second in the 100-nanosecond units of Windows file times, enough to tell a newly recorded
  // time from the one set at creation.
  now += 10'000'000;
  // The order matters: the pass without recording must leave the bytes equal to made, while the
  // pass with recording changes the file for good.
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record);
    {
      auto fs = Open(name, 2, "", env);
      fs->RecordAccessTimes = record;
      EXPECT_EQ(GetFile(*fs, "a.bin"), Bytes(5000, 4));
      EXPECT_EQ(fs->EntryInfo(0).LastAccessTime, record ? now : kFixedNow);
    }
    EXPECT_EQ(ReadAll(name) == made, !record);
  }
  {
    auto fs = Open(name, 2, "", env);
    fs->RecordAccessTimes = false;
    // Moved on again, so that the write time checked below can come only from this write and not
    // from an earlier opening.
    now += 10'000'000;
    const int32_t h = fs->FileOpen("a.bin", 2, "");
    ASSERT_GE(h, 0);
    EXPECT_EQ(fs->FileWrite(h, "z", 1), 1);
    fs->FileClose(h);
    EXPECT_EQ(fs->EntryInfo(0).LastWriteTime, now);
  }
}

// The plug-in shows an engine error's whole message; the tool and the manager
// show what failed without the class and method that found it. Both come
// from the error itself, never from cutting its text.
TEST(SingleFileSystem, ErrorsCarryTheirPlaceApartFromWhatFailed) {
  TempDir dir;
  const auto storage = dir.File("s.sfs");
  { auto fs = Create(storage, "pw"); }
  const auto zeros = dir.File("zeros.sfs");
  WriteAll(zeros, std::vector<uint8_t>(5000, 0));
  const auto badSum = dir.File("badsum.sfs");
  { auto fs = Create(badSum); }
  auto header = ReadAll(badSum);
  // Page 0 starts at offset 280, so this flips the lowest bit of byte 320 in the file. The page is
  // changed behind the storage's back, without its checksum being renewed.
  header[PageAt(0) + 40] ^= 1;  // the storage header no longer matches its checksum
  WriteAll(badSum, header);
  const auto missing = dir.File("missing.sfs");
  int32_t dirPage = 0;
  const auto damaged = dir.File("damaged.sfs");
  {
    auto fs = Create(damaged);
    PutFile(*fs, "a", Bytes(1));
    // The page number must be asked for while the storage is open; the damage is done to the raw
    // file after it is closed.
    dirPage = FileSystemInternals::PageFile(*fs).Header.DirFirstPageNo();
  }
  auto bytes = ReadAll(damaged);
  // One flipped bit at byte 332 of the first directory page is enough for the page to be refused
  // on loading.
  bytes[PageAt(dirPage) + 32 + 300] ^= 0x40;
  WriteAll(damaged, bytes);

  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string where, plain;
  };
  // An empty where stands for errors that carry no class and method; their whole message is then
  // the plain text, with no dash in front.
  const std::vector<Case> cases = {
      {"no storage", [&] { Open(zeros, 0); }, "", "File zeros.sfs has corrupted header."},
      {"header checksum", [&] { Open(badSum, 0); }, "TSingleFileSystem.LoadHeader",
       "Invalid SFS file, header is corrupted."},
      {"wrong password", [&] { Open(storage, 0, "wrong"); }, "TSingleFileSystem.Create",
       "invalid password specified, file name = " + QuotedName(storage)},
      {"damaged directory", [&] { Open(damaged, 0); }, "TDIRManager.Load",
       "can not load page, pageNo = " + std::to_string(dirPage)},
      {"no such file", [&] { Open(missing, 0); }, "", "File '" + missing + "' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // Reached when the call returned normally; without it, a case that no longer raises would
      // pass unnoticed.
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Where(), c.where);
      EXPECT_EQ(e.PlainText(), c.plain);
      // For the damaged directory this gives "TDIRManager.Load - can not load page, pageNo = " and
      // the number, joined from the two parts checked just above.
      EXPECT_EQ(e.Message(), c.where.empty() ? c.plain : c.where + " - " + c.plain);
    }
  }
}
