#include "storage/filesystem/streams/TStream.h"

#include "common/Error.h"

namespace pictavo {

int64_t TStream::GetSize() {
  // Saved first, because the seek to the end loses it.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TStream.ReadBuffer", "Stream read error.", ErrorKind::ReadFailed);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TStream.WriteBuffer", "Stream write error.", ErrorKind::WriteFailed);
}

}  // namespace pictavo
