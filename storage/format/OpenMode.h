// The mode word with which a storage (TSingleFileSystem, TPageFileManager) or
// a stored file (FileOpen, the streams) is opened: kModeCreate makes a new
// one; any other value opens an existing one, bits 0-1 giving the access
// (0 read only, 2 read and write) and bit 0x10 asking for exclusive use.
#pragma once

#include <cstdint>

namespace pictavo {

constexpr uint16_t kModeCreate = 0xFFFF;
constexpr uint16_t kModeAccess = 0x0003;  // the access bits
constexpr uint16_t kReadOnly = 0x0000;
constexpr uint16_t kReadWrite = 0x0002;
constexpr uint16_t kModeExclusive = 0x0010;
constexpr uint16_t kReadWriteExclusive = kReadWrite | kModeExclusive;

}  // namespace pictavo
