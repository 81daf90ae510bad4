// A host folder's tree as the items an add stores: in name order, folders
// before what they hold (so that empty ones are kept too). Links to folders
// are not followed (a link may lead back up the tree); they and folders that
// cannot be read are told to the front end and left out.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/FileAdder.h"

namespace pictavo::authoring {

// A tree deeper than this is taken for a loop the link test cannot see (a
// junction on Windows) and is not walked further.
constexpr int kMaxTreeDepth = 100;

class TreeNotices {
public:
  virtual ~TreeNotices() = default;
  virtual void TooDeep(const std::filesystem::path& folder) = 0;
  virtual void Unreadable(const std::filesystem::path& folder, const std::error_code& error) = 0;
  virtual void LinkSkipped(const std::filesystem::path& link) = 0;
  // A file or folder whose name the storage's code page cannot hold: left
  // out, and the tree above it is not whole.
  virtual void Refused(const std::filesystem::path& entry) = 0;
};

// The stored name of a host file in its folder: the base name as the
// storage's code page holds it (the front end's conversion), or nothing when
// the code page cannot hold it.
using StoredNameOf = std::function<std::optional<std::string>(const std::string& hostPath)>;

// Appends the folder and its tree below stored; a folder that is too deep or
// cannot be read keeps its item with HostFile emptied (the tree is not whole).
void PlanTree(const std::filesystem::path& folder, const std::string& stored, std::vector<AddItem>& items,
              const StoredNameOf& nameOf, TreeNotices& notices, const CodePage& names, int depth = 0);

}  // namespace pictavo::authoring
