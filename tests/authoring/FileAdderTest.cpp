// Adding a host file that changes while it is read: cut short, grown or
// written to between two of its pieces (a file larger than one whole write).
// What was read is not stored, the older stored version keeps the name, no
// temporary entry is left, and the failure is the input's alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "authoring/Failure.h"
#include "authoring/FileAdder.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/format/OpenMode.h"
#include "tests/support/TempDir.h"

using namespace pictavo;
using namespace pictavo::authoring;

namespace {

// Runs a change of the host file once the first piece of it has been read
// and written.
class ChangeAfterFirstPiece : public Progress {
public:
  explicit ChangeAfterFirstPiece(std::function<void()> change) : FChange(std::move(change)) {}
  void FileBytes(int64_t done) override {
    if (done > 0 && FChange) std::exchange(FChange, nullptr)();
  }

private:
  std::function<void()> FChange;
};

std::string StoredText(TSingleFileSystem& fs, const std::string& name) {
  const int32_t h = fs.FileOpen(name, kReadOnly);
  if (h < 0) return "(cannot open)";
  char buffer[64] = {};
  const int32_t n = fs.FileRead(h, buffer, sizeof buffer);
  fs.FileClose(h);
  return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
}

TEST(FileAdderTest, AFileThatChangesWhileItIsReadIsNotStoredAndTheOldVersionStays) {
  const int64_t size = kWholeWriteLimit + 4096;  // two pieces
  struct Case {
    const char* What;
    std::function<void(const std::string& host)> Change;
  };
  const Case cases[] = {
      {"cut short", [](const std::string& host) { std::filesystem::resize_file(host, 1000); }},
      {"grown", [](const std::string& host) { std::ofstream(host, std::ios::binary | std::ios::app) << "more"; }},
      {"written to",
       [](const std::string& host) {
         std::fstream f(host, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(10);
         f << 'y';
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    test::TempDir dir;
    const std::string store = dir.File("s.pst");
    const std::string host = dir.File("big.bin");
    TSingleFileSystem::CreateStorage(store, "", "", "", 0, -1, Env::Default());
    TSingleFileSystem fs(store, kReadWriteExclusive, "", "", "", 0, Env::Default());
    const int32_t old = fs.FileOpen("\\big.bin", kModeCreate);
    ASSERT_GE(old, 0);
    ASSERT_EQ(fs.FileWrite(old, "old", 3), 3);
    fs.FileClose(old);
    {
      std::ofstream out(host, std::ios::binary);
      out << std::string(static_cast<size_t>(size), 'x');
    }
    ChangeAfterFirstPiece progress([&] { c.Change(host); });
    FileAdder adder(fs, 0, "", progress);
    AddItem item;
    item.HostFile = host;
    item.StoredName = "\\big.bin";
    item.Size = size;
    try {
      adder.Add(item, PackAhead::File{});
      ADD_FAILURE() << "the changed file was added";
    } catch (const Failure& f) {
      EXPECT_EQ(f.What, Problem::NotAdded);
      EXPECT_TRUE(f.OldKept);
      EXPECT_TRUE(OnlyThisInput(f));
      try {
        std::rethrow_exception(f.Cause);
      } catch (const Failure& cause) {
        EXPECT_EQ(cause.What, Problem::HostChanged);
        EXPECT_EQ(cause.Bytes, size);
      }
    }
    EXPECT_EQ(StoredText(fs, "\\big.bin"), "old");
    EXPECT_EQ(fs.FolderEntries("\\").size(), 1u) << "a temporary entry is left";
  }
}

}  // namespace
