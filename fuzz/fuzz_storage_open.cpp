// Input: the bytes of a storage file. Opens it read-only without a password
// and, when that is refused, with the password the seed storages use; then
// lists every folder and reads every stored file through the streams, with a
// few seeks. Every failure must be the common error; anything else (another
// exception, a sanitizer report, a timeout) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Error.h"
#include "fuzz/FuzzSupport.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/directory/TSearchRec.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"

using namespace pictavo;

namespace {
// Bounds of the walk itself: names with separators or folders that hold
// themselves can make a path walk go on for ever, however sound the engine.
constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 400;
constexpr int64_t kMaxReadPerFile = 1 << 20;

struct Walk {
  TSingleFileSystem& fs;
  int entries = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);

  void ReadFile(const std::string& path) {
    try {
      TSFSFileStream stream(&fs, path, 0);
      const int64_t size = stream.GetSize();
      int64_t done = 0;
      for (int32_t got; done < kMaxReadPerFile && (got = stream.Read(buffer.data(), 65536)) > 0;) done += got;
      // A few seeks: into the middle, near the end, past the end.
      for (int64_t at : {size / 2, size - 1, size + 100}) {
        if (at < 0) continue;
        stream.Seek(at, 0);
        stream.Read(buffer.data(), 300);
      }
    } catch (const Exception&) {
    }
  }

  void Folder(const std::string& folder, int depth) {
    TSearchRec rec;
    std::vector<std::pair<std::string, bool>> found;
    for (int32_t r = fs.FindFirst(folder + "*.*", 0x1E, rec); r == 0 && entries < kMaxEntries;
         r = fs.FindNext(rec), ++entries)
      found.emplace_back(rec.Name, (rec.Attributes & kAttrFolder) != 0);
    fs.FindClose(rec);
    for (const auto& [name, isFolder] : found) {
      if (isFolder) {
        if (depth < kMaxDepth) Folder(folder + name + "\\", depth + 1);
      } else {
        ReadFile(folder + name);
      }
    }
  }
};

void OpenAndWalk(Env& env, const std::string& name, const std::string& password) {
  TSingleFileSystem fs(name, 0, password, "", "", 0, env);
  fs.OnPassword = [](TSingleFileSystem&, const std::string&, std::string&, bool& cancel) { cancel = true; };
  Walk{fs}.Folder("\\", 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryVolume volume;
  static const std::string name = volume.Name("input.sfs");
  volume.Assign(name, data, size);
  try {
    OpenAndWalk(volume, name, "");
  } catch (const Exception&) {
    try {
      OpenAndWalk(volume, name, "fuzz");
    } catch (const Exception&) {
    }
  }
  return 0;
}
