#include "tests/support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace pictavo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("PICTAVO_TEST_TMP");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = root / ("t" + std::to_string(rd()) + "_" + std::to_string(counter++));
    std::error_code ec;
    fs::create_directories(root, ec);
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return (path_ / name).string(); }

std::vector<uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A file another opener holds exclusively cannot be read on Windows: say so
  // instead of handing back an empty vector that a test would index into.
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pictavo::test
