#include "storage/engine/directory/TDIRItem.h"

#include <algorithm>
#include <cstring>

namespace pictavo {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::string_view TDIRItem::Name() const {
  const char* begin = FileName.data();
  const char* end = std::find(begin, begin + kMaxNameLength, '\0');
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

void TDIRItem::SetName(std::string_view name) {
  FileName.fill('\0');
  std::copy_n(name.data(), std::min(name.size(), kMaxNameLength), FileName.data());
}

void TDIRItem::Encode(uint8_t* out) const {
  namespace o = dir_item_offset;
  PutU32(out + o::kFirstMapPageNo, static_cast<uint32_t>(FirstMapPageNo));
  PutU64(out + o::kSize, static_cast<uint64_t>(Size));
  PutU64(out + o::kCreationTime, CreationTime);
  PutU64(out + o::kLastWriteTime, LastWriteTime);
  PutU64(out + o::kLastAccessTime, LastAccessTime);
  PutU32(out + o::kAttributes, Attributes);
  PutU32(out + o::kParentID, static_cast<uint32_t>(ParentID));
  PutU32(out + o::kReserved44, Reserved44);
  std::memcpy(out + o::kPasswordRecord, PasswordRecord.data(), kPasswordRecordSize);
  out[o::kNoOpen] = NoOpen;
  out[o::kDeleted] = Deleted;
  out[o::kHasPassword] = HasPassword;
  out[o::kReserved223] = Reserved223;
  std::memcpy(out + o::kFileName, FileName.data(), kFileNameBytes);
  std::memcpy(out + o::kReserved484, Reserved484.data(), Reserved484.size());
}

TDIRItem TDIRItem::Decode(const uint8_t* in) {
  namespace o = dir_item_offset;
  TDIRItem e;
  e.FirstMapPageNo = static_cast<int32_t>(GetU32(in + o::kFirstMapPageNo));
  e.Size = static_cast<int64_t>(GetU64(in + o::kSize));
  e.CreationTime = GetU64(in + o::kCreationTime);
  e.LastWriteTime = GetU64(in + o::kLastWriteTime);
  e.LastAccessTime = GetU64(in + o::kLastAccessTime);
  e.Attributes = GetU32(in + o::kAttributes);
  e.ParentID = static_cast<int32_t>(GetU32(in + o::kParentID));
  e.Reserved44 = GetU32(in + o::kReserved44);
  std::memcpy(e.PasswordRecord.data(), in + o::kPasswordRecord, kPasswordRecordSize);
  e.NoOpen = in[o::kNoOpen];
  e.Deleted = in[o::kDeleted];
  e.HasPassword = in[o::kHasPassword];
  e.Reserved223 = in[o::kReserved223];
  std::memcpy(e.FileName.data(), in + o::kFileName, kFileNameBytes);
  std::memcpy(e.Reserved484.data(), in + o::kReserved484, e.Reserved484.size());
  return e;
}

}  // namespace pictavo
