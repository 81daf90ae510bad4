// A fresh folder for one test's real files, removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>

namespace pictavo::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute name of a file inside the folder, in the platform's own syntax.
  std::string File(const std::string& name) const;
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadAll(const std::string& name);
void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace pictavo::test
