// The abstract byte stream that the storage streams fill: a stream consumer
// (the image decoder above all) reads, writes and seeks any of them alike.
//
// Derived classes supply Read, Write, Seek and SetSize. The rest is built on
// them: GetSize seeks to the end and back, Position reads through Seek(0, 1)
// and writes through Seek(value, 0), and ReadBuffer/WriteBuffer turn a short
// transfer into an error.
#pragma once

#include <cstdint>

namespace pictavo {

// Seek origins.
enum : uint16_t {
  soBeginning = 0,
  soCurrent = 1,
  soEnd = 2,
};

class TStream {
public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Copy up to count bytes from the position into buffer; the count copied.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Copy up to count bytes from buffer to the position; the count copied.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // origin: soBeginning, soCurrent or soEnd; the new position.
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  // The end position; the position is left where it was.
  virtual int64_t GetSize();

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Raise the common error when fewer than count bytes were transferred.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

}  // namespace pictavo
