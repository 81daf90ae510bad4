// Writes the seed corpora of the fuzz targets into <out>/<target>/, from
// storages, streams, blocks and password records made by the engine itself
// (fixed clock and fixed random bytes, so a second run writes the same files).
//
//   make_seeds <out>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "compression/block/BlockCompression.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/directory/TDIRItem.h"
#include "storage/engine/dirmanager/DIRManager.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/BlockHeader.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "storage/filesystem/streams/StreamHeader.h"

using namespace pictavo;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A fixed clock and counting random bytes, so that the seeds come out the
// same on every run.
class SeedEnv : public Env {
public:
  uint64_t NowFileTime() override { return 133000000000000000ULL; }
  // The counter runs on from call to call, so the bytes depend on how many were drawn before: the
  // first three are 11, 48 and 85. As 37 is odd, all 256 values appear before the sequence
  // repeats.
  void RandomBytes(void* buffer, size_t count) override {
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(counter_++ * 37 + 11);
  }

private:
  uint8_t counter_ = 0;
};
// Root of the corpora; main sets it before the first Save.
fs::path gOut;

// Builds compressible text of exactly n bytes: a linear congruential generator picks one of the
// eight words by bits 16 to 18 of x, and the last word is cut where n is reached. Seed 1 makes x
// 1103527590, whose bits give 6, so the text starts with "key ".
Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"image ", "storage ", "page ", "block ", "viewer ", "folder ", "key ", "stream "};
  Bytes v;
  for (uint32_t x = seed; v.size() < n;) {
    x = x * 1103515245u + 12345u;
    for (const char* w = words[(x >> 16) & 7]; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
  }
  return v;
}

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(gOut / target);
  std::ofstream(gOut / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void AddFile(TSingleFileSystem& sfs, const std::string& path, const Bytes& bytes, uint8_t type,
             const std::string& password = {}) {
  // The stream lives only for this call, so it is destroyed before the next file is added or the
  // storage goes away.
  TSFSFileStream s(&sfs, path, 0xFFFF, password, "", "", type);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void AddFolder(TSingleFileSystem& sfs, const std::string& path) {
  sfs.CreateFolder(path);
}

// A compressed stored file with small blocks, so that a seed holds several.
Bytes SmallBlockStream(uint8_t type, int32_t blockSize, const std::vector<Bytes>& blocks) {
  StreamHeader h;
  h.SetSignature();
  h.SetBlockSize(blockSize);
  h.SetBlockCount(static_cast<int32_t>(blocks.size()));
  h.SetVersion(StreamHeader::kVersionBits);
  h.SetCompressionType(type);
  Bytes out(h.bytes.begin(), h.bytes.end());
  for (const Bytes& block : blocks) {
    std::unique_ptr<uint8_t[]> packed;
    int32_t packedLength = 0;
    CompressBlock(block.data(), static_cast<int32_t>(block.size()), packed, packedLength, type);
    BlockRecord r;
    r.PackedSize = packedLength;
    r.UnpackedSize = static_cast<int32_t>(block.size());
    // The checksum covers the unpacked bytes, not the packed ones.
    r.Checksum = CalcChecksum(block.data(), static_cast<uint32_t>(block.size()), 1);
    // Counted from the start of the whole stream, header included, so it must be computed before
    // this record is appended. If out holds 100 bytes and the block packs to 400, the offset is
    // 500 plus BlockHeader::kSize. The last block gets one too, equal to the final length of the
    // stream.
    r.NextBlockOffset = static_cast<uint32_t>(out.size() + BlockHeader::kSize + static_cast<size_t>(packedLength));
    const BlockHeader record = BlockHeader::Encode(r);
    out.insert(out.end(), record.bytes.begin(), record.bytes.end());
    out.insert(out.end(), packed.get(), packed.get() + packedLength);
  }
  return out;
}

void StorageSeeds(const fs::path& work, Env& env) {
  const std::string plain = (work / "plain.sfs").string();
  {
    // The inner scope destroys the storage before Load reads its file back.
    TSingleFileSystem sfs(plain, 0xFFFF, "", "", "", 0, env);
    AddFolder(sfs, "\\Pics");
    AddFolder(sfs, "\\Pics\\Sub");
    AddFile(sfs, "\\readme.txt", Text(300, 1), 0);
    AddFile(sfs, "\\Pics\\a.jpg", Text(5000, 2), 1);
    AddFile(sfs, "\\Pics\\Sub\\b.png", Text(900, 3), 6);
    AddFile(sfs, "\\Pics\\c.bmp", Text(700, 4), 7);
    AddFile(sfs, "\\gone.txt", Text(100, 5), 0);
    // Added and deleted again, so that the seed comes from a storage that has seen a deletion.
    sfs.DeleteFile("\\gone.txt");
  }
  Save("fuzz_storage_open", "plain.sfs", Load(plain));

  const std::string locked = (work / "locked.sfs").string();
  {
    // The password must stay the one fuzz_storage_open tries second, or that target could not walk
    // this seed.
    TSingleFileSystem sfs(locked, 0xFFFF, "fuzz", "Which?", "that", 0, env);
    AddFile(sfs, "\\one.jpg", Text(2000, 6), 2);
    // This file has a password of its own, which the target does not supply: it opens streams
    // without one and its password callback cancels.
    AddFile(sfs, "\\own.gif", Text(600, 7), 0, "inner");
    AddFile(sfs, "\\big.txt", Text(9000, 8), 0);
  }
  Save("fuzz_storage_open", "locked.sfs", Load(locked));

  const std::string empty = (work / "empty.sfs").string();
  { TSingleFileSystem sfs(empty, 0xFFFF, "", "", "", 0, env); }
  Save("fuzz_storage_open", "empty.sfs", Load(empty));

  // A stored file's raw bytes as the stream target sees them, made by the
  // stream itself.
  TSingleFileSystem sfs(plain, 2, "", "", "", 0, env);
  TSFSUserFileStream raw(&sfs, "\\Pics\\a.jpg", 0);
  Bytes bytes(static_cast<size_t>(raw.GetSize()));
  raw.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Control bytes for fuzz_stream: 0x03 gives pieces of 64 + 3 * 256 = 832 bytes. The others seek
  // to about a quarter, a half and three quarters of the size, with origins 1, 2 and 1 (64, 128
  // and 193 modulo 3).
  bytes.insert(bytes.begin(), {0x03, 0x40, 0x80, 0xC1});
  Save("fuzz_stream", "written-type1", bytes);
}

void StreamSeeds() {
  for (uint8_t type = 1; type <= 9; ++type) {
    // The offsets 20 and 40 give every block of every type its own text seed. The last block is
    // shorter than the block size.
    Bytes s = SmallBlockStream(type, 1000, {Text(1000, type), Text(1000, type + 20u), Text(333, type + 40u)});
    // The piece size grows with the type. Type 1 reads 64 + 7 * 256 = 1856 bytes, which crosses
    // from the first block into the second; from type 2 on, one piece exceeds all 2333 bytes.
    s.insert(s.begin(), {static_cast<uint8_t>(type * 7), 0x10, 0x7F, 0xEE});
    Save("fuzz_stream", "small-blocks-type" + std::to_string(type), s);
  }
  Bytes plain = Text(700, 9);
  // Zero control bytes select the smallest piece, 64 bytes, and three seeks to position 0 from
  // origin 0.
  plain.insert(plain.begin(), {0, 0, 0, 0});
  Save("fuzz_stream", "plain", plain);
}

void BlockSeeds() {
  for (uint8_t type = 0; type <= 9; ++type) {
    const Bytes block = Text(1500 + type * 100u, type + 60u);
    std::unique_ptr<uint8_t[]> packed;
    int32_t packedLength = 0;
    CompressBlock(block.data(), static_cast<int32_t>(block.size()), packed, packedLength, type);
    // The unpacked length goes in low byte first, as the target reads it: 1500 is 0xDC, 0x05.
    // Lengths here end at 2400, below 0x8000, so the target takes them exactly, and below its 4096
    // limit for compressing the result again.
    Bytes seed{type, static_cast<uint8_t>(block.size()), static_cast<uint8_t>(block.size() >> 8)};
    seed.insert(seed.end(), packed.get(), packed.get() + packedLength);
    Save("fuzz_decompress", "type" + std::to_string(type), seed);
  }
}

void PathSeeds() {
  // A zero byte separates the path from the second text.
  using namespace std::string_literals;
  // The s suffix keeps what follows a zero byte. "a.jpg\0*.[Jj]*"s has 13 characters, while a
  // plain literal converted to std::string would end after 5.
  const std::string texts[] = {"\\Pics\\x.jpg"s,        "Pics/Sub/deep.tif"s, "\\*.*"s,
                               "\\Pics\\*.JPG\0y?1*.gif"s, "Sub\\..\\deep.tif"s, "\\\\Pics\\"s,
                               "a.jpg\0*.[Jj]*"s,         "{Z}.BMP\0[z]*"s,    "\\Pics\\Sub\\*\0*?*?"s};
  int i = 0;
  for (const std::string& t : texts) Save("fuzz_path", "path" + std::to_string(i++), Bytes(t.begin(), t.end()));
}

void PasswordSeeds(Env& env) {
  uint8_t record[kPasswordRecordSize];
  BuildPasswordRecord(record, "fuzz", "", "", env);
  Bytes right(record, record + kPasswordRecordSize);
  // Both seeds hold the same record and differ only in the password after it, so one takes the
  // accepting path and the other the refusing one.
  Bytes wrong = right;
  const std::string pw = "fuzz", other = "zzuf";
  right.insert(right.end(), pw.begin(), pw.end());
  wrong.insert(wrong.end(), other.begin(), other.end());
  Save("fuzz_password_record", "right", right);
  Save("fuzz_password_record", "wrong", wrong);
  // The buffer can be reused because right and wrong hold copies. The password here and long_pw
  // below must stay equal for the record to accept it.
  BuildPasswordRecord(record, "a much longer password of 32 ch", "Which colour?", "blue", env);
  Bytes asked(record, record + kPasswordRecordSize);
  const std::string long_pw = "a much longer password of 32 ch";
  asked.insert(asked.end(), long_pw.begin(), long_pw.end());
  Save("fuzz_password_record", "question", asked);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  gOut = argv[1];
  SeedEnv env;
  // The process number keeps runs at the same time out of each other's work folder.
  const fs::path work = fs::temp_directory_path() / ("pictavo-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  try {
    // StorageSeeds and PasswordSeeds share env and its counter, so swapping them, or drawing more
    // random bytes in the first, changes the password records.
    StorageSeeds(work, env);
    StreamSeeds();
    BlockSeeds();
    PathSeeds();
    PasswordSeeds(env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    // The storages and streams of the failed step are already destroyed by unwinding. Seeds saved
    // before the failure stay in the output folder.
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
