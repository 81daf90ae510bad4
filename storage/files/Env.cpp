// The platform-free part of the system's environment; the clock and the
// random generator are in Env_posix.cpp and Env_win32.cpp.
#include "storage/files/Env.h"

#include "common/Error.h"
#include "storage/files/PlatformFile.h"

namespace pictavo {

namespace {
constexpr char kDefaultQuestionKey[] = "q7#Lm2Vx9&Rt4pZ!w";
static_assert(sizeof(kDefaultQuestionKey) - 1 == 17);
}  // namespace

Env& Env::Default() {
  static Env system;
  return system;
}

std::unique_ptr<TSFSAbstractFile> Env::NewPartFile(const std::string& fileName, bool readOnly, bool exclusive,
                                                   bool inMemory) {
  if (inMemory) return std::make_unique<TSFSMemoryFile>(fileName, readOnly, exclusive);
  return std::make_unique<TSFSDiskFile>(fileName, readOnly, exclusive);
}

bool Env::FileExists(const std::string& fileName) { return platform::OsFileExists(fileName); }

void Env::FlushFolder(const std::string& folder) {
  if (!platform::OsFlushFolder(folder))
    throw Exception("Env.FlushFolder - can not flush the folder " + QuotedName(folder) + ": " + platform::OsLastError());
}

std::string Env::LastFileError() { return platform::OsLastError(); }
void Env::ClearFileError() { platform::OsClearLastError(); }
bool Env::LastFileWasInUse() { return platform::OsLastWasInUse(); }

const CodePage& Env::NameCodePage() const {
  if (FNameCodePage != nullptr) return *FNameCodePage;
  // A system code page of more than two bytes a character (UTF-8 as the
  // ANSI code page) has no table here: names are then taken as Windows-1252.
  const CodePage* system = CodePage::Find(CodePage::SystemNumber());
  return system != nullptr ? *system : CodePage::Get(1252);
}

const std::string& Env::QuestionKey() {
  static const std::string key = kDefaultQuestionKey;
  return key;
}

}  // namespace pictavo
