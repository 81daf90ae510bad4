// An environment whose pieces a test replaces: part files (failing, full or
// in memory), the clock and the random bytes. A piece left empty is the
// system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/files/Env.h"
#include "storage/files/SFSFileCtrl.h"

namespace pictavo::test {

// A clock reading for storages that must come out byte for byte the same.
inline constexpr uint64_t kFixedNow = 133000000000000000ULL;

class TestEnv : public Env {
public:
  using PartMaker = std::function<std::unique_ptr<TSFSAbstractFile>(const std::string& fileName, bool readOnly,
                                                                    bool exclusive, bool inMemory)>;
  PartMaker Parts;
  std::function<uint64_t()> Now;
  std::function<void(void* buffer, size_t count)> Random;
  std::string QuestionKeyText;  // empty: the built-in one

  std::unique_ptr<TSFSAbstractFile> NewPartFile(const std::string& fileName, bool readOnly, bool exclusive,
                                                bool inMemory) override {
    return Parts ? Parts(fileName, readOnly, exclusive, inMemory)
                 : Env::NewPartFile(fileName, readOnly, exclusive, inMemory);
  }
  uint64_t NowFileTime() override { return Now ? Now() : Env::NowFileTime(); }
  void RandomBytes(void* buffer, size_t count) override {
    if (Random)
      Random(buffer, count);
    else
      Env::RandomBytes(buffer, count);
  }
  const std::string& QuestionKey() override { return QuestionKeyText.empty() ? Env::QuestionKey() : QuestionKeyText; }

  // Random bytes that repeat a pattern: byte i of every request is
  // pattern(i), so that every page key comes out the same.
  static std::function<void(void*, size_t)> Pattern(std::function<uint8_t(size_t)> pattern) {
    return [pattern](void* buffer, size_t count) {
      auto* p = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < count; ++i) p[i] = pattern(i);
    };
  }

  // Part files beyond the storage's first cannot be created: the container
  // cannot grow past its first part.
  static PartMaker NoPartBeyond(const std::string& first) {
    return [first](const std::string& n, bool ro, bool ex, bool inMemory) -> std::unique_ptr<TSFSAbstractFile> {
      if (n == first) return Env::Default().NewPartFile(n, ro, ex, inMemory);
      return std::make_unique<Uncreatable>(n, ro, ex);
    };
  }

private:
  class Uncreatable : public TSFSMemoryFile {
  public:
    using TSFSMemoryFile::TSFSMemoryFile;
    bool Open(bool) override { return false; }
  };
};

}  // namespace pictavo::test
