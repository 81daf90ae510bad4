// Block work next to the machine's limits, on real data: every block type's
// compress and decompress of a 1 MiB block (text, and a photograph), zlib and
// libbz2 called directly at the same settings on the same block, memcpy, the
// page cipher and OpenSSL's AES-256-CBC on 1 MiB, and a whole stored file read
// through TSFSFileStream beside decompressing its very blocks directly.
//
// The data comes from the archiver corpus (bench/archivers/make_corpus.sh)
// when it has been built; otherwise from the machine's text documentation and
// wallpapers directly.
//
// WholeFile/T/P reads a 32 MiB stored file of type T (P = 1: in a storage with
// a password) in 4 MiB pieces, as `pictavo extract` does; DirectBlocks/T
// inflates or bunzips the same packed blocks with no storage, CRC or cipher.
// Their ratio is what the storage layer costs (goal: at most 1.2).
// The counter "packed%" on the Direct rows is the size zlib or libbz2 gives
// those blocks, against which the stored file's packed size is set
// ("stored_vs_direct"). CorpusBZip2/T/K/P packs the whole corpus's text or
// photographs in type T's blocks with our bzip2 encoder or libbz2.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "compression/block/BlockCompression.h"
#include "storage/engine/crypto/Rijndael.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"

namespace {

using namespace pictavo;
namespace fs = std::filesystem;
constexpr size_t kMiB = 1 << 20;

// An empty prefix or extension list lets every name through; otherwise one match from each list is
// enough. Extensions carry their dot and are compared with case, so ".JPG" does not match ".jpg".
// Directories that do not exist are passed over, which lets the callers fall back to another
// source when the result is empty.
std::vector<fs::path> FilesUnder(const std::vector<std::string>& dirs, const std::vector<std::string>& prefixes,
                                 const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& dir : dirs) {
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      bool prefixOk = prefixes.empty(), extOk = extensions.empty();
      for (const auto& p : prefixes) prefixOk |= name.rfind(p, 0) == 0;
      for (const auto& x : extensions) extOk |= ext == x;
      if (prefixOk && extOk) files.push_back(e.path());
    }
  }
  // Directory iteration has no defined order. Sorting keeps the concatenated data, and so the
  // measured blocks, the same from run to run on the same files.
  std::sort(files.begin(), files.end());
  return files;
}

// Each file is read whole before the limit is checked, so the buffer can pass the limit by part of
// the last file until the resize cuts it. A limit of SIZE_MAX takes everything.
std::vector<uint8_t> Concatenate(const std::vector<fs::path>& files, size_t limit) {
  std::vector<uint8_t> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() >= limit) break;
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Climbs from this source file through bench/blocks and bench to the project root. It rests on the
// path given to the compiler, so moving this file to another depth changes the folder it finds.
std::string CorpusDir() {
  const fs::path here = fs::path(__FILE__).parent_path().parent_path().parent_path();
  return (here / "build/bench-native/archivers-corpus").string();
}

// Loaded on first use and kept for the whole process, so no later benchmark reads the files again.
// The fallback applies only when the corpus has no matching file at all.
const std::vector<uint8_t>& Photos() {
  static const std::vector<uint8_t> data = [] {
    auto files = FilesUnder({CorpusDir()}, {"photo_"}, {});
    if (files.empty()) files = FilesUnder({"/usr/share/wallpapers"}, {}, {".jpg", ".png"});
    return Concatenate(files, 24 * kMiB);
  }();
  return data;
}

const std::vector<uint8_t>& Text() {
  static const std::vector<uint8_t> data = [] {
    auto files = FilesUnder({CorpusDir()}, {"text_"}, {});
    if (files.empty()) files = FilesUnder({"/usr/share/vim/vim90/doc"}, {}, {".txt"});
    return Concatenate(files, 24 * kMiB);
  }();
  return data;
}

// 1 MiB of text (kind 0) or of photographs (kind 1), from the middle of each.
std::vector<uint8_t> Block(int kind) {
  const auto& src = kind == 0 ? Text() : Photos();
  // With more than 2 MiB of source, half of it is over 1 MiB, so a full block fits after the
  // midpoint: 24 MiB gives the bytes from 12 to 13 MiB. A smaller source is read from its start,
  // and the min below shortens the block if less than 1 MiB is there.
  const size_t at = src.size() > 2 * kMiB ? src.size() / 2 : 0;
  std::vector<uint8_t> b(src.begin() + static_cast<std::ptrdiff_t>(at),
                         src.begin() + static_cast<std::ptrdiff_t>(std::min(src.size(), at + kMiB)));
  return b;
}

// 32 MiB in the corpus's mix: three MiB of photographs to two of text.
const std::vector<uint8_t>& Mixed() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> out;
    // Each source has its own position, so its pieces follow one another without a gap and wrap
    // round at the end of a short source.
    size_t p = 0, t = 0;
    for (int k = 0; k < 32; ++k) {
      // The pattern is three photo pieces, then two of text. Over 32 pieces that makes six full
      // rounds (18 and 12) plus two more photo pieces: 20 MiB of photographs and 12 MiB of text.
      const bool photo = k % 5 < 3;
      const auto& src = photo ? Photos() : Text();
      size_t& at = photo ? p : t;
      for (size_t i = 0; i < kMiB; ++i) out.push_back(src[(at + i) % src.size()]);
      at += kMiB;
    }
    return out;
  }();
  return data;
}

const char* KindName(int kind) { return kind == 0 ? "text" : "photo"; }

// ---- block types through the engine ----

void TypeCompress(benchmark::State& state) {
  const auto type = static_cast<uint8_t>(state.range(0));
  const std::vector<uint8_t> block = Block(static_cast<int>(state.range(1)));
  int32_t packedLength = 0;
  for (auto _ : state) {
    // Declared inside the loop, so each round starts without a buffer, and releasing the previous
    // one is part of the measured time.
    std::unique_ptr<uint8_t[]> packed;
    if (CompressBlock(block.data(), static_cast<int32_t>(block.size()), packed, packedLength, type) != BlockResult::Ok)
      state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(packed.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
  // The length comes from the last round; the input block is the same in all rounds.
  state.counters["packed%"] = 100.0 * packedLength / static_cast<double>(block.size());
  state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

void TypeDecompress(benchmark::State& state) {
  const auto type = static_cast<uint8_t>(state.range(0));
  const std::vector<uint8_t> block = Block(static_cast<int>(state.range(1)));
  std::unique_ptr<uint8_t[]> packed;
  int32_t packedLength = 0;
  // Packed once before the loop, so only decompression is timed.
  CompressBlock(block.data(), static_cast<int32_t>(block.size()), packed, packedLength, type);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> out;
    int32_t length = static_cast<int32_t>(block.size());
    if (DecompressBlock(packed.get(), packedLength, out, length, type) != BlockResult::Ok)
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

void TypeArgs(benchmark::internal::Benchmark* b) {
  for (int type = 0; type <= 9; ++type)
    for (int kind : {0, 1}) b->Args({type, kind});
  // Process CPU time counts the work of all threads, so a block type that used helper threads
  // would not look cheaper than it is.
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

// ---- zlib and libbz2 directly, the settings of the types ----

int ZlibLevel(int type) { return type == 1 ? 1 : type == 2 ? 5 : 9; }
// libbz2 takes its block size in units of 100,000 bytes: type 7 sorts in blocks of 200,000 bytes,
// type 8 in 600,000 and type 9 in 900,000.
int BzDigit(int type) { return type == 7 ? 2 : type == 8 ? 6 : 9; }
// The direct functions hand every type not named here to libbz2, so their argument lists must
// leave out types that are packed by neither library.
bool IsZlib(int type) { return type == 1 || type == 2 || type == 5; }

// Setting up and tearing down the compressor happens inside the call, so DirectCompress pays for
// it on every block.
std::vector<uint8_t> DirectPack(const uint8_t* in, size_t n, int type) {
  if (IsZlib(type)) {
    z_stream z{};
    deflateInit2(&z, ZlibLevel(type), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after deflateInit2 because the bound depends on the settings in the
    // stream. With that much room a single deflate call with Z_FINISH can complete the block.
    std::vector<uint8_t> out(deflateBound(&z, n));
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  // libbz2 guarantees that its output fits in the input size plus one percent plus 600 bytes. For
  // 1 MiB that is 1,048,576 + 10,485 + 600 = 1,059,661 bytes.
  std::vector<uint8_t> out(n + n / 100 + 600);
  auto length = static_cast<unsigned>(out.size());
  // The last two arguments are verbosity, here silent, and the work factor, where 0 selects the
  // library's default.
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                           reinterpret_cast<char*>(const_cast<uint8_t*>(in)), static_cast<unsigned>(n), BzDigit(type),
                           0, 0);
  out.resize(length);
  return out;
}

// True only when the library reports success and the output has exactly n bytes; a valid stream
// that unpacks to fewer bytes counts as a failure. The type must be the one given to DirectPack,
// since it selects the library.
bool DirectUnpack(const std::vector<uint8_t>& packed, uint8_t* out, size_t n, int type) {
  if (IsZlib(type)) {
    uLongf length = n;
    return uncompress(out, &length, packed.data(), packed.size()) == Z_OK && length == n;
  }
  auto length = static_cast<unsigned>(n);
  return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &length,
                                    reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data())),
                                    static_cast<unsigned>(packed.size()), 0, 0) == BZ_OK &&
         length == n;
}

void DirectCompress(benchmark::State& state) {
  const auto type = static_cast<int>(state.range(0));
  const std::vector<uint8_t> block = Block(static_cast<int>(state.range(1)));
  size_t packed = 0;
  for (auto _ : state) packed = DirectPack(block.data(), block.size(), type).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
  state.counters["packed%"] = 100.0 * static_cast<double>(packed) / static_cast<double>(block.size());
  state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

void DirectDecompress(benchmark::State& state) {
  const auto type = static_cast<int>(state.range(0));
  const std::vector<uint8_t> block = Block(static_cast<int>(state.range(1)));
  const std::vector<uint8_t> packed = DirectPack(block.data(), block.size(), type);
  // One output buffer serves all rounds here, while TypeDecompress starts each round with an empty
  // pointer, so buffer handling is on the engine's side of the comparison only.
  std::vector<uint8_t> out(block.size());
  for (auto _ : state)
    if (!DirectUnpack(packed, out.data(), out.size(), type)) state.SkipWithError("decompression failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
  state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

void DirectArgs(benchmark::internal::Benchmark* b) {
  // Only the types that DirectPack can reproduce; TypeArgs runs the remaining ones without a
  // direct counterpart.
  for (int type : {1, 2, 5, 7, 8, 9})
    for (int kind : {0, 1}) b->Args({type, kind});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

// ---- bzip2 over the whole corpus ----

// Every text (kind 0) or photograph (kind 1) file of the corpus, cut into the
// block size of type 7, 8 or 9: packed by the engine (packer 0, our encoder)
// or by libbz2 directly (packer 1). "packed%" is the total against the input;
// packer 0 also gives its total against libbz2's ("vs_libbz2") and its
// largest block against libbz2's same block ("worst_block").
void CorpusBZip2(benchmark::State& state) {
  const auto type = static_cast<uint8_t>(state.range(0));
  const bool photos = state.range(1) != 0, libbz2 = state.range(2) != 0;
  std::vector<std::vector<uint8_t>> blocks;
  const auto size = static_cast<size_t>(BlockSizeForType(type));
  for (const auto& f : FilesUnder({CorpusDir()}, {photos ? "photo_" : "text_"}, {})) {
    // Files are cut one at a time, so no block spans two files and the last block of each may be
    // short. A file two and a half blocks long gives three blocks.
    const std::vector<uint8_t> data = Concatenate({f}, SIZE_MAX);
    for (size_t at = 0; at < data.size(); at += size)
      blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
  }
  // There is no fallback to the machine's own files here, unlike Text and Photos. Returning before
  // the timed loop is allowed once the run is marked as skipped.
  if (blocks.empty()) {
    state.SkipWithError("no corpus (bench/archivers/make_corpus.sh)");
    return;
  }
  // One packed size per block, written again in each round, so the totals below describe a single
  // pass.
  std::vector<int64_t> packed(blocks.size());
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (libbz2) {
        packed[i] = static_cast<int64_t>(DirectPack(blocks[i].data(), blocks[i].size(), type).size());
        continue;
      }
      std::unique_ptr<uint8_t[]> out;
      int32_t length = 0;
      if (CompressBlock(blocks[i].data(), static_cast<int32_t>(blocks[i].size()), out, length, type) != BlockResult::Ok)
        state.SkipWithError("compression failed");
      packed[i] = length;
    }
  }
  int64_t input = 0, total = 0, theirs = 0;
  double worst = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    input += static_cast<int64_t>(blocks[i].size());
    total += packed[i];
    if (libbz2) continue;
    // The libbz2 sizes for comparison are made after the timed loop, so they cost time but do not
    // enter the measurement.
    const auto lib = static_cast<int64_t>(DirectPack(blocks[i].data(), blocks[i].size(), type).size());
    theirs += lib;
    // The largest ratio of any block: 1.02 means that at its worst our encoder's block was 2
    // percent larger than libbz2's. The overall ratio could hide such a block.
    worst = std::max(worst, static_cast<double>(packed[i]) / static_cast<double>(lib));
  }
  // The input is the sum over all blocks, so the speed refers to unpacked bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input);
  state.counters["packed%"] = 100.0 * static_cast<double>(total) / static_cast<double>(input);
  if (!libbz2) {
    state.counters["vs_libbz2"] = static_cast<double>(total) / static_cast<double>(theirs);
    state.counters["worst_block"] = worst;
  }
  state.SetLabel(std::string(photos ? "photo" : "text") + (libbz2 ? " libbz2" : " ours"));
}

void CorpusArgs(benchmark::internal::Benchmark* b) {
  for (int type : {7, 8, 9})
    for (int kind : {0, 1})
      for (int packer : {0, 1}) b->Args({type, kind, packer});
  // A round packs the whole corpus, so one pass is fixed instead of letting the library choose a
  // number of rounds.
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
}

// ---- the machine's limits on 1 MiB ----

void Memcpy(benchmark::State& state) {
  // Both vectors are filled on construction, so their pages are already in memory before the
  // copying is timed.
  std::vector<uint8_t> a(kMiB, 1), b(kMiB);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kMiB);
    benchmark::DoNotOptimize(b.data());
    // Makes the compiler treat the copied bytes as observed; otherwise it could drop copies whose
    // result is never used.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}

void OpenSslAes(benchmark::State& state) {
  const bool decrypt = state.range(0) != 0;
  unsigned char key[32] = {1, 2, 3}, iv[16] = {4, 5, 6};
  std::vector<uint8_t> in(kMiB, 0x5A), out(kMiB + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0;
    // Set up again in each round, so the key schedule is part of the time and each round starts
    // from the same IV. PageCipher likewise builds its cipher object in each round.
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, decrypt ? 0 : 1);
    // With padding off, Update delivers all of the output when the input is a whole number of
    // 16-byte blocks, as 1 MiB is, so no final call is needed. It also lets decryption run on
    // filler bytes that were never encrypted, as there is no padding to check.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
  state.SetLabel(decrypt ? "decrypt" : "encrypt");
}

void PageCipher(benchmark::State& state) {
  const bool decipher = state.range(0) != 0;
  std::string key(33, '\0');
  // The product is cut to one byte: index 4 gives 287, stored as 31. The 33rd byte of the string
  // stays zero.
  for (size_t i = 0; i < 32; ++i) key[i] = static_cast<char>(i * 71 + 3);
  std::vector<uint8_t> buffer(kMiB, 0x5A);
  for (auto _ : state) {
    // Building the cipher belongs to the measured work, with the key cache in use. The buffer is
    // transformed in place, so each round takes the previous round's output as its input.
    TCipher_Rijndael cipher(key, TKeyCacheUse::Use);
    if (decipher)
      cipher.DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
    else
      cipher.EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
  state.SetLabel(decipher ? "decipher" : "encipher");
}

// ---- a whole stored file against its blocks decompressed directly ----

struct Fixture {
  // Path of the stored file; empty means the fixture has not been built yet.
  std::string name;
  std::vector<std::vector<uint8_t>> direct;  // the same blocks, zlib or libbz2 packed
  int64_t storedPacked = 0;
};

// Builds the stored file and its directly packed blocks on the first request for a type and
// password choice, then returns the same fixture. Benchmarks keep the reference while others add
// entries, which works because inserting into a std::map does not move its elements. The files
// stay on disk until main removes them.
const Fixture& FileFixture(int type, bool password) {
  static std::map<std::pair<int, bool>, Fixture> fixtures;
  auto& f = fixtures[{type, password}];
  if (!f.name.empty()) return f;
  // The process number keeps two runs at the same time apart, and the type and the "p" keep the
  // fixtures apart. The cleanup in main looks for the start of this name, so both must change
  // together.
  f.name = (fs::temp_directory_path() /
            ("pictavo-blocks-bench-" + std::to_string(::getpid()) + "-" + std::to_string(type) +
             (password ? "p" : "") + ".sfs"))
               .string();
  const auto& data = Mixed();
  {
    // The inner scope closes the stream first and then the storage, before a benchmark opens the
    // file again.
    TSingleFileSystem sfs(f.name, 0xFFFF, password ? "storage secret" : "", "", "", 0, Env::Default());
    TSFSFileStream s(&sfs, "data.bin", 0xFFFF, "", "", "", static_cast<uint8_t>(type));
    s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    f.storedPacked = s.Stream().CompressedSize();
  }
  const auto block = static_cast<size_t>(BlockSizeForType(static_cast<uint8_t>(type)));
  // Cut at the engine's own block size for the type, so that both sides decompress the same
  // pieces; the last one may be shorter.
  for (size_t at = 0; at < data.size(); at += block)
    f.direct.push_back(DirectPack(data.data() + at, std::min(block, data.size() - at), type));
  return f;
}

void WholeFile(benchmark::State& state) {
  const auto type = static_cast<int>(state.range(0));
  const bool password = state.range(1) != 0;
  const Fixture& f = FileFixture(type, password);
  // Opened outside the loop, so the timing covers opening the stored file, reading it and closing
  // it, but not opening the storage.
  TSingleFileSystem sfs(f.name, 0, password ? "storage secret" : "", "", "", 0, Env::Default());
  std::vector<uint8_t> out(4 * kMiB);
  for (auto _ : state) {
    TSFSFileStream s(&sfs, "data.bin", 0);
    for (int64_t left = s.GetSize(); left > 0;) {
      const int32_t got = s.Read(out.data(), static_cast<int32_t>(std::min<int64_t>(left, 4 * kMiB)));
      // Without this exit a read that delivers nothing would leave the remaining count unchanged
      // and the loop would not end. The break leaves only the inner loop; the error mark ends the
      // benchmark.
      if (got <= 0) {
        state.SkipWithError("read failed");
        break;
      }
      left -= got;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Mixed().size()));
}

void DirectBlocks(benchmark::State& state) {
  const auto type = static_cast<int>(state.range(0));
  // The direct blocks do not depend on the password, so the fixture without one serves and is
  // shared with WholeFile's runs without a password.
  const Fixture& f = FileFixture(type, false);
  const auto block = static_cast<size_t>(BlockSizeForType(static_cast<uint8_t>(type)));
  std::vector<uint8_t> out(block);
  // Needed for the size of the last block: with blocks of 3 MiB, index 10 would have 32 - 30 = 2
  // MiB left, and DirectUnpack demands that exact size.
  const size_t total = Mixed().size();
  for (auto _ : state)
    for (size_t i = 0; i < f.direct.size(); ++i)
      if (!DirectUnpack(f.direct[i], out.data(), std::min(block, total - i * block), type))
        state.SkipWithError("decompression failed");
  int64_t direct = 0;
  for (const auto& b : f.direct) direct += static_cast<int64_t>(b.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  // Above 1 the stored file takes more room than the bare blocks packed by the libraries; 1.01
  // means one percent more.
  state.counters["stored_vs_direct"] = static_cast<double>(f.storedPacked) / static_cast<double>(direct);
}

void FileArgs(benchmark::internal::Benchmark* b) {
  for (int type : {1, 2, 5, 7, 8, 9})
    for (int password : {0, 1}) b->Args({type, password});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

// No password argument, since nothing is enciphered on the direct side; each row is the baseline
// for both WholeFile rows of its type.
void DirectFileArgs(benchmark::internal::Benchmark* b) {
  for (int type : {1, 2, 5, 7, 8, 9}) b->Args({type});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(Memcpy)->MeasureProcessCPUTime();
BENCHMARK(OpenSslAes)->Arg(0)->Arg(1)->MeasureProcessCPUTime();
BENCHMARK(PageCipher)->Arg(0)->Arg(1)->MeasureProcessCPUTime();
// Benchmarks run in the order of registration, so each engine benchmark is followed by its direct
// counterpart in the output.
BENCHMARK(TypeCompress)->Apply(TypeArgs);
BENCHMARK(DirectCompress)->Apply(DirectArgs);
BENCHMARK(CorpusBZip2)->Apply(CorpusArgs);
BENCHMARK(TypeDecompress)->Apply(TypeArgs);
BENCHMARK(DirectDecompress)->Apply(DirectArgs);
BENCHMARK(WholeFile)->Apply(FileArgs);
BENCHMARK(DirectBlocks)->Apply(DirectFileArgs);

// Written out instead of using the library's ready-made main, because the fixture files must
// outlive all benchmarks that share them and can be deleted only after the last run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec))
    if (e.path().filename().string().rfind("pictavo-blocks-bench-" + std::to_string(::getpid()), 0) == 0)
      fs::remove(e.path(), ec);
}
