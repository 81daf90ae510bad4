// Helpers shared by the stream tests: a storage in a temporary folder, the raw
// bytes of a stored file read and patched through the raw stream, and small
// compressed stored files built by hand so that single fields can be damaged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/filesystem/streams/StreamHeader.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"
#include "tests/support/Messages.h"

namespace pictavo::test {

constexpr uint16_t kCreate = 0xFFFF;
constexpr int32_t kType1Block = 524288;


// A storage file in a fresh folder; Reopen closes it and opens it again.
struct Storage {
  TempDir dir;
  std::string name = dir.File("s.sfs");
  std::string password;
  std::unique_ptr<TSingleFileSystem> fs;

  explicit Storage(uint8_t defaultCompression = 0, std::string pw = {}) : password(std::move(pw)) {
    fs = std::make_unique<TSingleFileSystem>(name, kCreate, password, "", "", defaultCompression, Env::Default());
  }
  TSingleFileSystem* operator->() { return fs.get(); }
  TSingleFileSystem& operator*() { return *fs; }
  TSingleFileSystem* get() { return fs.get(); }
  void Reopen(uint16_t mode = kReadWrite) {
    fs.reset();
    fs = std::make_unique<TSingleFileSystem>(name, mode, password, "", "", 0, Env::Default());
  }
};

inline std::vector<uint8_t> ReadStream(TStream& s, int32_t piece = 0) {
  const int64_t size = s.GetSize();
  std::vector<uint8_t> out(static_cast<size_t>(size));
  s.SetPosition(0);
  if (piece <= 0) piece = static_cast<int32_t>(size);
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(piece, size - done));
    const int32_t got = s.Read(out.data() + done, n);
    EXPECT_EQ(got, n) << "at " << done;
    if (got <= 0) break;
    done += got;
  }
  return out;
}

// The stored bytes of a file, as they lie in the storage.
inline std::vector<uint8_t> RawBytes(TSingleFileSystem& fs, const std::string& name) {
  TSFSUserFileStream raw(&fs, name, kReadOnly);
  return ReadStream(raw);
}

inline void PutRaw(TSingleFileSystem& fs, const std::string& name, const std::vector<uint8_t>& bytes) {
  TSFSUserFileStream raw(&fs, name, kCreate);
  raw.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline void PatchRaw(TSingleFileSystem& fs, const std::string& name, int64_t offset, const void* bytes, int32_t n) {
  TSFSUserFileStream raw(&fs, name, kReadWrite);
  raw.SetPosition(offset);
  raw.WriteBuffer(bytes, n);
}

inline void PatchU32(TSingleFileSystem& fs, const std::string& name, int64_t offset, uint32_t v) {
  uint8_t b[4];
  le::PutU32(b, v);
  PatchRaw(fs, name, offset, b, 4);
}

inline StreamHeader HeaderOf(const std::vector<uint8_t>& raw) {
  StreamHeader h;
  std::copy_n(raw.begin(), StreamHeader::kSize, h.bytes.begin());
  return h;
}

inline BlockRecord RecordAt(const std::vector<uint8_t>& raw, int64_t offset) {
  BlockHeader h;
  std::copy_n(raw.begin() + offset, BlockHeader::kSize, h.bytes.begin());
  return h.Decode();
}

// Record offsets of the chain as it lies in the stored bytes.
inline std::vector<int64_t> ChainOffsets(const std::vector<uint8_t>& raw) {
  const StreamHeader h = HeaderOf(raw);
  std::vector<int64_t> offsets;
  int64_t at = 128 + h.HeaderExtension();
  for (int32_t i = 0; i < h.BlockCount(); ++i) {
    offsets.push_back(at);
    at = RecordAt(raw, at).NextBlockOffset;
  }
  return offsets;
}

// A compressed stored file laid out by hand: the header and the given blocks
// back to back, each packed with `type`.
inline std::vector<uint8_t> HandMadeStream(int32_t blockSize, const std::vector<std::vector<uint8_t>>& blocks,
                                           uint8_t type = 1) {
  StreamHeader h;
  h.SetSignature();
  h.SetBlockSize(blockSize);
  h.SetBlockCount(static_cast<int32_t>(blocks.size()));
  h.SetVersion(StreamHeader::kVersionBits);
  h.SetCompressionType(type);
  std::vector<uint8_t> out(h.bytes.begin(), h.bytes.end());
  for (const auto& block : blocks) {
    std::unique_ptr<uint8_t[]> packed;
    int32_t packedLength = 0;
    EXPECT_EQ(CompressBlock(block.data(), static_cast<int32_t>(block.size()), packed, packedLength, type),
              BlockResult::Ok);
    BlockRecord r;
    r.PackedSize = packedLength;
    r.UnpackedSize = static_cast<int32_t>(block.size());
    r.Checksum = CalcChecksum(block.data(), static_cast<uint32_t>(block.size()), 1);
    r.NextBlockOffset = static_cast<uint32_t>(out.size() + 16 + static_cast<size_t>(packedLength));
    const BlockHeader record = BlockHeader::Encode(r);
    out.insert(out.end(), record.bytes.begin(), record.bytes.end());
    out.insert(out.end(), packed.get(), packed.get() + packedLength);
  }
  return out;
}

}  // namespace pictavo::test
