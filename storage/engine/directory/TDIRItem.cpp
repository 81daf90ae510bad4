/*
 * Converts a directory entry between its fields in memory and its stored record, and reads and
 * sets the name inside its fixed-size field. Encode and Decode mirror each other through the same
 * offsets, so a field handled in only one of them would be lost when an entry is read and written
 * back.
 */
#include "storage/engine/directory/TDIRItem.h"

#include <algorithm>
#include <cstring>

#include "common/LittleEndian.h"

namespace pictavo {

// The view points into FileName, so it is valid only while the entry exists and its name is
// unchanged.
std::string_view TDIRItem::Name() const {
  const char* begin = FileName.data();
  const char* end = std::find(begin, begin + kMaxNameLength, '\0');
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Filling first removes the tail of a longer old name. A 300-character name is cut to 259, which
// leaves byte 259 zero as the terminator.
void TDIRItem::SetName(std::string_view name) {
  FileName.fill('\0');
  std::copy_n(name.data(), std::min(name.size(), kMaxNameLength), FileName.data());
}

void TDIRItem::Encode(uint8_t* out) const {
  namespace o = dir_item_offset;
  le::PutI32(out + o::kFirstMapPageNo, FirstMapPageNo);
  le::PutI64(out + o::kSize, Size);
  le::PutU64(out + o::kCreationTime, CreationTime);
  le::PutU64(out + o::kLastWriteTime, LastWriteTime);
  le::PutU64(out + o::kLastAccessTime, LastAccessTime);
  le::PutU32(out + o::kAttributes, Attributes);
  le::PutI32(out + o::kParentID, ParentID);
  le::PutU32(out + o::kReserved44, Reserved44);
  std::memcpy(out + o::kPasswordRecord, PasswordRecord.data(), kPasswordRecordSize);
  out[o::kNoOpen] = NoOpen;
  out[o::kDeleted] = Deleted;
  out[o::kHasPassword] = HasPassword;
  out[o::kReserved223] = Reserved223;
  std::memcpy(out + o::kFileName, FileName.data(), kFileNameBytes);
  // These 28 bytes include the key check, which starts at 484 + 8 = 492.
  std::memcpy(out + o::kReserved484, Reserved484.data(), Reserved484.size());
}

TDIRItem TDIRItem::Decode(const uint8_t* in) {
  namespace o = dir_item_offset;
  TDIRItem e;
  e.FirstMapPageNo = le::GetI32(in + o::kFirstMapPageNo);
  e.Size = le::GetI64(in + o::kSize);
  e.CreationTime = le::GetU64(in + o::kCreationTime);
  e.LastWriteTime = le::GetU64(in + o::kLastWriteTime);
  e.LastAccessTime = le::GetU64(in + o::kLastAccessTime);
  e.Attributes = le::GetU32(in + o::kAttributes);
  e.ParentID = le::GetI32(in + o::kParentID);
  e.Reserved44 = le::GetU32(in + o::kReserved44);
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
