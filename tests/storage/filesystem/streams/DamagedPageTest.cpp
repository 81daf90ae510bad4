// Pages that are not what their reader expects: a zeroed area (whose checksum
// 0 matches its zeros), a page of another type, a cleared encryption byte in
// an enciphered storage, a checksum type no checksum is known for. Every read
// path must refuse them and never hand out bytes that are not the file's:
// the facade's FileRead (alone and with helper tasks), its FileReadTo, and
// the streams above it.
#include <cstring>
#include <fstream>

#include "storage/engine/pages/PageHeader.h"
#include "storage/files/PartHeader.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "tests/storage/filesystem/streams/StreamsFixture.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

constexpr int32_t kDataSize = 4064;
// Two runs of pages (64 to a transfer), so that a read with helper tasks
// takes its pipeline; the damage lies in the second run.
constexpr int32_t kFilePages = 70;
constexpr int32_t kDamagedIndex = 66;

enum class Target { DataPage, FirstPage, MapPage };

struct Case {
  const char* what;
  const char* password;
  uint8_t compression;
  Target target;
  void (*damage)(uint8_t* page);  // the page's 4096 bytes
  int32_t code;                   // what FileRead leaves in LastError; 0: the read raises
};

void Zero(uint8_t* page) { std::memset(page, 0, 4096); }
void Retype(uint8_t* page) { page[page_header_offset::kPageType] = ptPageMap; }
void ClearCipher(uint8_t* page) { page[page_header_offset::kEncryptionType] = 0; }
void UnknownChecksum(uint8_t* page) {
  page[page_header_offset::kChecksumType] = 7;
  page[32 + 100] ^= 0x01;
  page[32 + 2000] ^= 0x80;
}

const Case kCases[] = {
    {"zeroed data page", "", 0, Target::DataPage, Zero, ResultCode(PageResult::PageKind)},
    {"zeroed data page, enciphered", "pw", 0, Target::DataPage, Zero, ResultCode(PageResult::PageKind)},
    {"zeroed first page of a compressed file", "", 1, Target::FirstPage, Zero, ResultCode(PageResult::PageKind)},
    {"data page retyped", "", 0, Target::DataPage, Retype, ResultCode(PageResult::PageKind)},
    {"encryption byte cleared", "pw", 0, Target::DataPage, ClearCipher, ResultCode(PageResult::PageKind)},
    {"checksum type 7, two bytes changed", "", 0, Target::DataPage, UnknownChecksum, ResultCode(PageResult::Checksum)},
    {"checksum type 7, enciphered", "pw", 0, Target::DataPage, UnknownChecksum, ResultCode(PageResult::Checksum)},
    {"zeroed map page", "", 0, Target::MapPage, Zero, 0},
};

// Runs the tasks one after the other: the pipeline's outcome, on one thread.
TTaskRunner Helpers() {
  TTaskRunner runner;
  runner.Threads = 2;
  runner.Run = [](int count, const std::function<void(int)>& task) {
    for (int i = 0; i < count; ++i) task(i);
  };
  return runner;
}

std::vector<uint8_t> Store(Storage& s, const Case& c) {
  std::vector<uint8_t> data = NoiseBytes(static_cast<size_t>(kFilePages) * kDataSize - 100, 7);
  TSFSFileStream f(s.get(), "f", kCreate, "", "", "", c.compression);
  f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

int32_t TargetPage(Storage& s, Target target) {
  const TDIRItem item = FileSystemInternals::Directory(*s).ReadItem(s->FindEntry("f"));
  if (target == Target::MapPage) return item.FirstMapPageNo;
  UserFileMapRecord rec{item.FirstMapPageNo, item.Size};
  std::vector<int32_t> pages;
  FileSystemInternals::PageMaps(*s).GetFilePages(rec, false, pages, item.Size, 0);
  const size_t index = target == Target::DataPage ? kDamagedIndex : 0;
  EXPECT_GT(pages.size(), index);
  return pages.size() > index ? pages[index] : 1;
}

void DamagePage(Storage& s, int32_t pageNo, void (*damage)(uint8_t*)) {
  const int64_t at = kPartHeaderSize + FileSystemInternals::PageFile(*s).PageOffset(pageNo);
  s.fs.reset();
  std::fstream file(s.name, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t page[4096];
  file.seekg(at);
  file.read(reinterpret_cast<char*>(page), sizeof page);
  damage(page);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(page), sizeof page);
}

bool IsPrefix(const std::vector<uint8_t>& got, const std::vector<uint8_t>& truth) {
  return got.size() <= truth.size() && std::equal(got.begin(), got.end(), truth.begin());
}

// The stored bytes of f read whole by the facade: what came before the
// failure, and the code it left (or the message it raised).
struct Outcome {
  std::vector<uint8_t> bytes;
  int32_t code = 0;
  std::string raised;
};

Outcome ReadByHandle(TSingleFileSystem& fs, int how) {
  Outcome o;
  const int32_t h = fs.FileOpen("f", kReadOnly);
  EXPECT_GE(h, 0);
  const int64_t size = fs.FileSeek(h, 2, 0);
  fs.FileSeek(h, 0, 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  const TTaskRunner runner = Helpers();
  try {
    int32_t got = 0;
    if (how == 2) {
      got = fs.FileReadTo(h, buffer.data(), static_cast<int32_t>(size), [&](const DataPiece* p, size_t n) {
        for (size_t i = 0; i < n; ++i) o.bytes.insert(o.bytes.end(), p[i].Data, p[i].Data + p[i].Size);
      });
    } else {
      got = fs.FileRead(h, buffer.data(), static_cast<int32_t>(size), how == 1 ? &runner : nullptr);
      o.bytes.assign(buffer.begin(), buffer.begin() + std::max(got, 0));
    }
    EXPECT_EQ(o.bytes.size(), static_cast<size_t>(std::max(got, 0)));
    o.code = fs.LastError;
  } catch (const Exception& e) {
    o.raised = e.what();
  }
  fs.FileClose(h);
  return o;
}

}  // namespace

TEST(DamagedPages, EveryReadPathRefusesThemAndDeliversNoWrongByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Storage s(0, c.password);
    const std::vector<uint8_t> data = Store(s, c);
    const std::vector<uint8_t> stored = RawBytes(*s, "f");
    const int32_t pageNo = TargetPage(s, c.target);
    DamagePage(s, pageNo, c.damage);
    s.Reopen(kReadOnly);

    for (int how : {0, 1, 2}) {
      SCOPED_TRACE(how == 0 ? "FileRead" : how == 1 ? "FileRead with helpers" : "FileReadTo");
      const Outcome o = ReadByHandle(*s, how);
      EXPECT_TRUE(IsPrefix(o.bytes, stored));
      EXPECT_LT(o.bytes.size(), stored.size()) << "the read must stop at the damage";
      if (c.code != 0) {
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.raised, "");
        if (c.target == Target::DataPage) {
          EXPECT_EQ(o.bytes.size(), static_cast<size_t>(kDamagedIndex) * kDataSize);
        }
      } else {
        EXPECT_EQ(o.raised, "TUserFilePageMapManager.GetMaps - Error on reading map page.");
      }
    }

    // The streams: opening or reading raises; nothing read is wrong.
    std::vector<uint8_t> out;
    std::string raised;
    try {
      TSFSFileStream f(s.get(), "f", kReadOnly);
      EXPECT_EQ(f.Stream().CompressionType(), c.compression) << "the file's form is not mistaken";
      std::vector<uint8_t> chunk(100000);
      for (int32_t got; (got = f.Read(chunk.data(), static_cast<int32_t>(chunk.size()))) > 0;)
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    } catch (const Exception& e) {
      raised = e.what();
    }
    EXPECT_NE(raised, "") << "the stream read " << out.size() << " bytes without an error";
    EXPECT_TRUE(IsPrefix(out, data));
    if (c.target == Target::FirstPage) {
      EXPECT_EQ(raised, "TStream.ReadBuffer - Stream read error.");
    } else if (c.target == Target::DataPage && c.code == ResultCode(PageResult::PageKind)) {
      EXPECT_EQ(raised, "TSFSAdvancedFileStream.Read - can not read \"f\" in " + QuotedName(s.name) +
                            ", a page is not a data page of this file.");
    }
  }
}

// The page maps grow a file by zero pages that carry no cipher, whatever the
// file's: in an enciphered storage such a page is the file's and reads as
// zeros; with one changed byte it is not.
TEST(DamagedPages, AnEmptyPageWithoutACipherIsAnEncipheredFilesZeros) {
  Storage s(0, "pw");
  {
    TSFSUserFileStream f(s.get(), "f", kCreate);
    f.SetSize(3 * kDataSize);
  }
  s.Reopen(kReadOnly);
  EXPECT_EQ(RawBytes(*s, "f"), std::vector<uint8_t>(3 * kDataSize, 0));
  DamagePage(s, TargetPage(s, Target::FirstPage), [](uint8_t* page) {
    page[32] = 1;
    page[page_header_offset::kChecksum] = 1;  // the XOR of the data area's words
  });
  s.Reopen(kReadOnly);
  const Outcome o = ReadByHandle(*s, 0);
  EXPECT_EQ(o.code, ResultCode(PageResult::PageKind));
  EXPECT_TRUE(o.bytes.empty());
}
