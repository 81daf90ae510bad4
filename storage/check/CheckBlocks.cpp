// The block chains of the compressed stored files: each file's bytes read
// through its page map as walked, its StreamHeader, then every BlockHeader
// record and its packed bytes, decompressed and checked against the CRC-16
// of the record.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/Error.h"
#include "compression/block/BlockCompression.h"
#include "storage/check/CheckContext.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/StreamHeader.h"
#include "storage/format/StorageFormat.h"

namespace pictavo::check {

namespace {
// The stored bytes of one file, page by page through its map; key: the
// file's own page key, empty for the storage's.
class StoredBytes {
public:
  // Keeps references to the page list and the key, so both must outlive this object.
  StoredBytes(TPageFileManager& pf, const std::vector<int32_t>& pages, const std::string& key)
      : FPf(pf), FPages(pages), FKey(key) {
    FPf.AllocPageBuffer(FPage);
  }
  // Copies count bytes from offset, crossing pages as needed. With 1000 data bytes per page,
  // offset 2500 and count 800 take 500 bytes from index 2 and then 300 from index 3. False when
  // the map ends too soon or a page cannot be read; out may then be partly filled.
  bool Read(int64_t offset, int64_t count, uint8_t* out) {
    const int32_t size = FPf.PageDataSize();
    while (count > 0) {
      const int64_t index = offset / size;
      if (index >= static_cast<int64_t>(FPages.size())) return false;
      if (index != FLoaded) {
        // Forgets the buffered page before reading over it, so that after a failed read no later
        // call takes the buffer for a valid page.
        FLoaded = -1;
        if (!FPf.ReadPage(FPage, FPages[static_cast<size_t>(index)], -1, FKey)) return false;
        FLoaded = index;
      }
      const int64_t within = offset % size;
      const int64_t n = std::min<int64_t>(size - within, count);
      std::memcpy(out, FPage.pData + within, static_cast<size_t>(n));
      out += n;
      offset += n;
      count -= n;
    }
    return true;
  }

private:
  TPageFileManager& FPf;
  const std::vector<int32_t>& FPages;
  const std::string& FKey;
  PageBuffer FPage;
  int64_t FLoaded = -1;
};

// The page key of an entry with its own password, when the file password
// given opens it. Where the entry has no key check the record's checksum
// decides alone; a wrong key then shows as damaged blocks.
bool FileKey(const CheckContext& c, const TDIRItem& e, std::string& key) {
  // With no password given the record is not tried, and the caller counts the file in
  // FilesWithOwnPassword.
  if (c.FilePassword.empty() || !CheckPasswordRecord(e.PasswordRecord.data(), c.FilePassword, key)) return false;
  return !HasKeyCheck(e.KeyCheck()) || KeyCheckMatches(e.KeyCheck(), key);
}

void Contents(CheckContext& c, StoredBytes& bytes, const StreamHeader& header, const std::string& where,
              const BlockRecord& r, int64_t dataOffset) {
  std::vector<uint8_t> packed(static_cast<size_t>(r.PackedSize));
  if (!bytes.Read(dataOffset, r.PackedSize, packed.data())) return c.Problem(where + ": the data cannot be read");
  std::unique_ptr<uint8_t[]> plain;
  int32_t length = r.UnpackedSize;
  const BlockResult result = DecompressBlock(packed.data(), r.PackedSize, plain, length, header.CompressionType());
  // A machine short of memory says nothing about the storage: the check
  // stops instead of calling the block damaged.
  if (result == BlockResult::OutOfMemory)
    throw Exception("TStorageCheck.CheckCompressedFiles", "not enough memory to decompress " + where + ".",
                    ErrorKind::OutOfMemory);
  if (result != BlockResult::Ok) return c.Problem(where + ": cannot be decompressed");
  if (length != r.UnpackedSize)
    return c.Problem(where + ": decompresses to " + Num(length) + " bytes instead of " + Num(r.UnpackedSize));
  if (CalcChecksum(plain.get(), static_cast<uint32_t>(length), 1) != r.Checksum) c.Problem(where + ": CRC mismatch");
}

// Checks block i at offset and moves offset to the next record; false when
// the chain cannot be followed further.
bool Block(CheckContext& c, StoredBytes& bytes, const StreamHeader& header, const std::string& label, int32_t i,
           int64_t& offset, int64_t size) {
  const std::string where = label + ", block " + Num(i) + " at offset " + Num(offset);
  BlockHeader record;
  if (offset + static_cast<int64_t>(BlockHeader::kSize) > size) {
    c.Problem(where + ": the record lies beyond the end of the file");
    return false;
  }
  if (!bytes.Read(offset, BlockHeader::kSize, record.bytes.data())) {
    c.Problem(where + ": the record cannot be read");
    return false;
  }
  const BlockRecord r = record.Decode();
  const int64_t dataEnd = offset + static_cast<int64_t>(BlockHeader::kSize) + r.PackedSize;
  const bool last = i == header.BlockCount() - 1;
  // Without a usable packed size the end of the block is unknown, so the chain stops here.
  if (r.PackedSize < 0 || dataEnd > size) {
    c.Problem(where + ": " + Num(r.PackedSize) + " packed bytes do not fit in the file");
    return false;
  }
  // Every block but the last must be full. With block size 4096 and three blocks, the first two
  // must hold 4096 bytes and the third 1 to 4096. A wrong size skips decompression but does not
  // end the walk.
  if (r.UnpackedSize <= 0 || r.UnpackedSize > header.BlockSize() || (!last && r.UnpackedSize != header.BlockSize()))
    c.Problem(where + ": holds " + Num(r.UnpackedSize) + " bytes, block size " + Num(header.BlockSize()));
  else
    Contents(c, bytes, header, where, r, offset + static_cast<int64_t>(BlockHeader::kSize));
  // A gap before the next record is accepted, an overlap is not: data ending at 500 allows a next
  // record at 500 or later. The last block's value is not tested, as the loop in CheckBlockChain
  // ends with that block.
  if (!last && r.NextBlockOffset < static_cast<uint64_t>(dataEnd)) {
    c.Problem(where + ": the next record at " + Num(r.NextBlockOffset) + " overlaps this block");
    return false;
  }
  offset = r.NextBlockOffset;
  return true;
}

// Files that are too short for a StreamHeader, lack its signature or have compression type 0 are
// left without a report, as they have no block chain to check.
void CheckBlockChain(CheckContext& c, const StoredFile& f, int64_t size, const std::string& key) {
  if (size < static_cast<int64_t>(StreamHeader::kSize)) return;
  StoredBytes bytes(c.Pf, f.Pages, key);
  StreamHeader header;
  const std::string label = "stored file " + QuotedName(f.Name) + " (entry " + Num(f.Entry) + ")";
  if (!bytes.Read(0, StreamHeader::kSize, header.bytes.data()))
    return c.Problem(label + ": its first bytes cannot be read");
  if (!header.HasSignature() || header.CompressionType() == 0) return;
  // Counted before the header's values are tested, so a file with a damaged header is included.
  ++c.Summary.CompressedFiles;
  const int32_t blockSize = header.BlockSize();
  const int32_t count = header.BlockCount();
  const int64_t first = int64_t{StreamHeader::kSize} + header.HeaderExtension();
  if (blockSize <= 0 || blockSize > kMaxBlockSize) return c.Problem(label + ": block size " + Num(blockSize));
  if (header.HeaderExtension() < 0 || first > size)
    return c.Problem(label + ": header extension " + Num(header.HeaderExtension()));
  // Relies on the test above, which keeps size - first from being negative. Dividing the remaining
  // bytes by the record size limits the loop to as many records as could fit, even if they had no
  // data.
  if (count < 0 || count > (size - first) / static_cast<int64_t>(BlockHeader::kSize))
    return c.Problem(label + ": " + Num(count) + " blocks cannot fit in " + Num(size) + " bytes");
  int64_t offset = first;
  for (int32_t i = 0; i < count; ++i) {
    if (!Block(c, bytes, header, label, i, offset, size)) return;
    // Counts the blocks the walk got past, including those whose contents were reported as bad.
    ++c.Summary.Blocks;
  }
}
}  // namespace

void CheckCompressedFiles(CheckContext& c) {
  const std::string stage = "checking blocks";
  c.Report(stage, 0);
  for (size_t i = 0; i < c.Files.size(); ++i) {
    const StoredFile& f = c.Files[i];
    const TDIRItem& e = c.Entries[static_cast<size_t>(f.Entry)];
    c.Subject = f.Entry;
    if (e.HasPassword != 0) {
      std::string key;
      if (FileKey(c, e, key)) {
        if (f.Complete) CheckBlockChain(c, f, e.Size, key);
      } else {
        ++c.Summary.FilesWithOwnPassword;
      }
      SecureWipe(key);
    } else if (f.Complete) {
      CheckBlockChain(c, f, e.Size, {});
    }
    c.Report(stage, static_cast<double>(i + 1) / static_cast<double>(c.Files.size()));
  }
  c.Subject = -1;
}

}  // namespace pictavo::check
