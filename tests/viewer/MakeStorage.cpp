// Makes image storage files for the viewer tests with the storage engine
// itself: a new storage, optionally under a password and with a default
// compression, holding folders and copies of files from disk.
//
//   make-test-storage OUT [--password P] [--compression T]
//                     [--folder NAME] [--file NAME SOURCE] [--type T]
//                     [--names LIST] ...
// --type sets the compression type of the files that follow (default: the
// storage's default compression). --names reads entries from a file, one a
// line: a folder's NAME, or a file's NAME, a tab and its SOURCE; the names'
// bytes are stored as they stand, so that a test can give names in any code
// page whatever the command line's.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/engine/directory/TDIRItem.h"
#include "storage/filesystem/FileSystemInternals.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"

namespace {

using namespace pictavo;

constexpr uint16_t kCreate = 0xFFFF;
constexpr uint32_t kFolderBit = 0x10;

std::vector<char> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void AddFolder(TSingleFileSystem& fs, const std::string& name) {
  TDIRManager& directory = FileSystemInternals::Directory(fs);
  const int32_t n = directory.CreateItem(name, {}, {}, {});
  if (n < 0) throw std::runtime_error("cannot create folder " + name);
  TDIRItem entry = directory.ReadItem(n);
  entry.Attributes |= kFolderBit;
  directory.WriteItem(n, entry);
}

void AddFile(TSingleFileSystem& fs, const std::string& name, const std::string& source, uint8_t type) {
  const std::vector<char> bytes = ReadFile(source);
  TSFSFileStream stream(&fs, name, kCreate, {}, {}, {}, type);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void AddNames(TSingleFileSystem& fs, const std::string& list, uint8_t type) {
  std::ifstream in(list, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + list);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) AddFolder(fs, line);
    else AddFile(fs, line.substr(0, tab), line.substr(tab + 1), type);
  }
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-test-storage OUT [--password P] [--compression T] [--folder NAME] "
                         "[--type T] [--file NAME SOURCE] [--names LIST] ...\n");
    return 2;
  }
  std::string password;
  uint8_t compression = 0;
  int i = 2;
  for (; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--password") password = argv[i + 1];
    else if (option == "--compression") compression = static_cast<uint8_t>(std::stoi(argv[i + 1]));
    else break;
  }
  TSingleFileSystem fs(argv[1], kCreate, password, "", "", compression, Env::Default());
  uint8_t type = 0;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--folder" && i + 1 < argc) AddFolder(fs, argv[++i]);
    else if (option == "--names" && i + 1 < argc) AddNames(fs, argv[++i], type);
    else if (option == "--type" && i + 1 < argc) type = static_cast<uint8_t>(std::stoi(argv[++i]));
    else if (option == "--file" && i + 2 < argc) {
      AddFile(fs, argv[i + 1], argv[i + 2], type);
      i += 2;
    } else throw std::runtime_error("bad argument " + option);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-test-storage: %s\n", e.what());
    return 1;
  }
}
