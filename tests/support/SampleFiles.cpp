/*
 * Loads real files from the machine for tests, in chunks and up to a byte limit.
 */
#include "tests/support/SampleFiles.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace pictavo::test {

std::string SamplePath(const char* path) {
#ifdef _WIN32
  return std::string("Z:") + path;
#else
  return path;
#endif
}

std::vector<uint8_t> SampleFile(const char* path, size_t maxBytes) {
  std::ifstream in(SamplePath(path), std::ios::binary);
  if (!in) throw std::runtime_error(std::string("sample file missing (scripts/setup.sh installs it): ") + path);
  std::vector<uint8_t> out;
  char buffer[65536];
  // With maxBytes 100000 the reads ask for 65536 and then 34464 bytes; a read cut short by the end
  // of the file ends the loop.
  while (out.size() < maxBytes && in) {
    in.read(buffer, static_cast<std::streamsize>(std::min<size_t>(sizeof buffer, maxBytes - out.size())));
    out.insert(out.end(), buffer, buffer + in.gcount());
  }
  return out;
}

}  // namespace pictavo::test
