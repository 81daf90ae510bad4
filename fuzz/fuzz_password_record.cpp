// Input: a 172-byte password record (zero-padded when shorter), then the
// password to try. A record that accepts the password must hand back a
// 33-byte page key; a record built from that password must accept it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/engine/crypto/PasswordRecord.h"

using namespace pictavo;

namespace {
// Fixed page keys: a built record depends on the input alone.
class FixedRandom : public Env {
public:
  void RandomBytes(void* buffer, size_t count) override { std::memset(buffer, 0x5A, count); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t record[kPasswordRecordSize] = {};
  std::memcpy(record, data, std::min(size, kPasswordRecordSize));
  const std::string password = size > kPasswordRecordSize
                                   ? std::string(reinterpret_cast<const char*>(data) + kPasswordRecordSize,
                                                 size - kPasswordRecordSize)
                                   : std::string("fuzz");
  std::string key;
  if (CheckPasswordRecord(record, password, key) && key.size() != kPageKeyTextSize) std::abort();

  if (!password.empty() && password.size() <= kMaxPasswordLength) {
    static FixedRandom fixed;
    uint8_t built[kPasswordRecordSize];
    BuildPasswordRecord(built, password, "", "", fixed);
    std::string again;
    if (!CheckPasswordRecord(built, password, again) || again.size() != kPageKeyTextSize) std::abort();
  }
  return 0;
}
