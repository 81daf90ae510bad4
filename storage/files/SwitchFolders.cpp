// The work folder of a switch, through std::filesystem on every platform:
// names here are the engine's 8-bit file names, as the rest of the switch
// takes them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "storage/files/PlatformFile.h"
#include "storage/files/SwitchFiles.h"

namespace pictavo::platform::switchfiles {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& name) {
  std::error_code error;
  fs::path full = fs::absolute(name, error);
  // With no full path, a bare "a.pst" yields an empty folder, which Join and the POSIX FlushFolder
  // take as the current one.
  if (error) full = name;
  return full.parent_path().string();
}

std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

bool MakeFolder(const std::string& folder, bool& existed) {
  std::error_code error;
  existed = false;
  // For a folder that is already there this returns false without an error, which is how existed
  // is told from a refusal.
  if (fs::create_directory(folder, error)) return true;
  if (error)
    NoteReason(error.message());
  else
    existed = true;
  return false;
}

// Entries are appended without clearing the vector, and those read before an error stay in it.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A separate error code, so that an entry whose type cannot be read counts as no folder
    // instead of ending the listing.
    std::error_code typeError;
    entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
  }
  if (error) NoteReason(error.message());
  return !error;
}

bool WriteWhole(const std::string& name, const std::string& bytes) {
  std::ofstream out(fs::path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first writes out the buffer, so that a late write error still shows in the check
  // below. A failed open ends there too.
  out.close();
  if (!out) NoteReason("cannot write " + name);
  return static_cast<bool>(out);
}

bool ReadWhole(const std::string& name, std::string& bytes) {
  std::ifstream in(fs::path(name), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return !in.bad();
}

void RemoveTree(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace pictavo::platform::switchfiles
