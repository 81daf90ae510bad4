// The storage actions: Load shows one stored image in a viewer, GetFileList
// lists the storage's root folder into a host variable. Both open the storage
// read-only for the length of the call and never change it.
#include <memory>
#include <optional>

#include "storage/engine/directory/TSearchRec.h"
#include "storage/files/Env.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "ui/PasswordPrompt.h"
#include "viewer/ActionReport.h"
#include "viewer/Actions.h"

namespace pictavo::viewer {

namespace {

constexpr int32_t kFolderBit = 0x10;
constexpr int32_t kAllEntries = 63;

// The compression digit as the storage's default compression type: "0"
// stored, "1" fast zlib, "2" strong bzip2; nothing for any other text.
std::optional<uint8_t> CompressionOf(const std::string& digit) {
  if (digit == "0") return 0;
  if (digit == "1") return 1;
  if (digit == "2") return 9;
  return std::nullopt;
}

// Checks the storage name and the digit; on failure writes the message into
// the result variable and gives nothing.
std::optional<uint8_t> CheckStorage(const std::string& storage, const std::string& digit,
                                    const std::string& result) {
  if (!Env::Default().FileExists(storage)) {
    host::SetVariable(result, "STREAM DOES NOT EXISTS");
    return std::nullopt;
  }
  if (digit.empty()) {
    host::SetVariable(result, "NO COMPRESSION DEFINED");
    return std::nullopt;
  }
  auto type = CompressionOf(digit);
  // Any other digit names no compression; it opens nothing and changes nothing.
  if (!type) host::SetVariable(result, "INVALID COMPRESSION DEFINED: USE 0, 1 OR 2");
  return type;
}

// A stored file with a password of its own asks the user for it in the
// password prompt (the storage password is never asked for).
std::unique_ptr<TSingleFileSystem> OpenStorage(const std::string& storage, const std::string& password,
                                               uint8_t compression) {
  auto fs = std::make_unique<TSingleFileSystem>(storage, kReadOnly, password, std::string(), std::string(), compression,
                                                Env::Default());
  fs->OnPassword = dialogs::FilePasswordEvent();
  return fs;
}

std::string RootListing(TSingleFileSystem& fs) {
  std::string list;
  TSearchRec rec;
  if (fs.FindFirst("*.*", kAllEntries, rec) != 0) return list;
  do {
    if (rec.Attributes & kFolderBit) list += "[DIR]";
    list += rec.Name + "\r\n";
  } while (fs.FindNext(rec) == 0);
  fs.FindClose(rec);
  return list;
}

}  // namespace

bool LoadAction(const host::ActionParams& params) {
  return ViewerAction(params, [&](TPictavoH& viewer, const std::string& result) {
    const std::string storage = params[1];
    const auto compression = CheckStorage(storage, params[3], result);
    if (!compression) return false;
    auto fs = OpenStorage(storage, params[2], *compression);
    const std::string image = params[4];
    if (!fs->FileExists(image)) {
      host::SetVariable(result, "FILE DOES NOT EXIST INSIDE STREAM");
      return false;
    }
    TSFSFileStream stream(fs.get(), image, kReadOnly, std::string(), std::string(), std::string(), 0);
    viewer.image().Blank();
    viewer.ImageIO().LoadFromStream(stream);
    viewer.image().Update();
    return true;
  });
}

bool GetFileListAction(const host::ActionParams& params) {
  const std::string object = params[0];
  const std::string result = host::ResultVariable(object);
  return host::Guarded(result, [&] {
    if (ViewerOf(object) == nullptr) {
      host::SetVariable(result, NoControlMessage(object));
      return false;
    }
    host::ClearVariable(result);
    const auto compression = CheckStorage(params[1], params[3], result);
    if (!compression) return false;
    const std::string listVariable = "[" + params[4] + "]";
    host::ClearVariable(listVariable);
    auto fs = OpenStorage(params[1], params[2], *compression);
    const std::string list = RootListing(*fs);
    host::SetVariable(result, "000 - OK");
    host::SetVariable(listVariable, list);
    return true;
  });
}

}  // namespace pictavo::viewer
