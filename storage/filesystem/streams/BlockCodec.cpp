#include "storage/filesystem/streams/BlockCodec.h"

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"

namespace pictavo {

namespace {
// The checksum of a block is CRC-16/ARC (CalcChecksum's type 1).
constexpr uint8_t kCrc16 = 1;

// The kind of a block that could not be packed or unpacked: memory is the
// machine's shortage, not the storage's fault; a type that names no method
// and bytes that do not decode are damage when read back; a coder that
// refuses good bytes is neither.
ErrorKind KindOf(BlockResult result, bool unpacking) {
  switch (result) {
    case BlockResult::OutOfMemory: return ErrorKind::OutOfMemory;
    case BlockResult::CoderFailed: return ErrorKind::Other;
    case BlockResult::UnknownMethod:
    case BlockResult::NoInput: return unpacking ? ErrorKind::Damaged : ErrorKind::Other;
    default: return ErrorKind::Damaged;
  }
}
}  // namespace

// The messages name the stream's operations: the codec works for the stream,
// and its callers know the failures by those names.
PackedBlock BlockCodec::Pack(const uint8_t* data, int32_t count) const {
  PackedBlock block;
  block.Record.UnpackedSize = count;
  block.Record.Checksum = count > 0 ? CalcChecksum(data, static_cast<uint32_t>(count), kCrc16) : 0;
  int32_t packedLength = 0;
  const BlockResult result = CompressBlock(data, count, block.Data, packedLength, FType);
  if (result != BlockResult::Ok)
    throw Exception("TSFSAdvancedFileStream.PrepareBufferForWriting", "compression error in PrepareBuffer.",
                    KindOf(result, false));
  block.Record.PackedSize = packedLength;
  return block;
}

void BlockCodec::UnpackInto(const BlockRecord& r, const uint8_t* packed, uint8_t* out, KeptMemory* memory) const {
  int32_t produced = 0;
  const BlockResult result = DecompressBlockInto(packed, r.PackedSize, out, r.UnpackedSize, produced, FType, memory);
  if (result != BlockResult::Ok)
    throw Exception("TSFSAdvancedFileStream.LoadBlock", "decompression error.", KindOf(result, true));
  if (produced != r.UnpackedSize)
    throw Exception("TSFSAdvancedFileStream.LoadBlock", "decompression error, invalid size.", ErrorKind::Damaged);
  if (CalcChecksum(out, static_cast<uint32_t>(produced), kCrc16) != r.Checksum)
    throw Exception("TSFSAdvancedFileStream.LoadBlock", "decompression crc error.", ErrorKind::Damaged);
}

BlockData BlockCodec::Unpack(const BlockRecord& r, const uint8_t* packed, KeptMemory* memory) const {
  BlockData block;
  // The size comes straight from the record, so the caller must have checked it: a negative one
  // would become a huge size_t.
  block.Data.reset(new uint8_t[static_cast<size_t>(r.UnpackedSize)]);
  block.Length = r.UnpackedSize;
  UnpackInto(r, packed, block.Data.get(), memory);
  return block;
}

bool BlockCodec::TryUnpackInto(const BlockRecord& r, const uint8_t* packed, uint8_t* out) const {
  int32_t produced = 0;
  return DecompressBlockInto(packed, r.PackedSize, out, r.UnpackedSize, produced, FType) == BlockResult::Ok &&
         produced == r.UnpackedSize && CalcChecksum(out, static_cast<uint32_t>(produced), kCrc16) == r.Checksum;
}

}  // namespace pictavo
