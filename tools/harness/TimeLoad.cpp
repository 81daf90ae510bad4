/*
 * Splits the cost of loading a stored image into storage time and decoding time. TimeLoad reads
 * the whole stored file into memory, then decodes it once through a RecordingStream, which notes
 * the decoder's reads and seeks. That list is replayed on the stored file, first checked against
 * the memory bytes and then timed in each round without that comparison, while the decoding is
 * timed on a MemoryReadStream. The recording has to come first, since it supplies both the calls
 * to replay and the size of the buffer the replays read into.
 */
#include "tools/harness/TimeLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "storage/filesystem/SingleFileSystem.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/TStream.h"
#include "viewer/ImageIO.h"
#include "viewer/ImageView.h"

namespace pictavo::harness {

namespace {


// A stored image's bytes held in memory, read-only: the decoding half reads
// from it so that its time holds no storage work.
class MemoryReadStream : public TStream {
public:
  explicit MemoryReadStream(const std::vector<uint8_t>& bytes) : FBytes(bytes) {}

  int32_t Read(void* buffer, int32_t count) override {
    // Seek can leave the position beyond the end, hence >= here; such a read delivers 0 bytes,
    // just as one at the end does.
    if (count <= 0 || FPosition >= static_cast<int64_t>(FBytes.size())) return 0;
    // A read near the end is cut short: with 10 bytes and the position at 8, a request for 4
    // delivers 2.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(FBytes.size()) - FPosition);
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    const int64_t base = origin == soCurrent ? FPosition : origin == soEnd ? static_cast<int64_t>(FBytes.size()) : 0;
    // A target before the start becomes 0, while one past the end is kept. With 100 bytes, soEnd
    // and -10 give 90; soCurrent and -200 from there give 0.
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
  }
  void SetSize(int64_t) override { throw Exception("the memory stream is read-only"); }

private:
  // Held by reference, so the vector must outlive the stream.
  const std::vector<uint8_t>& FBytes;
  int64_t FPosition = 0;
};

// One call the decoder made on its stream.
struct StreamCall {
  bool IsRead;
  int64_t Offset;   // Seek
  uint16_t Origin;  // Seek
  int32_t Count;    // Read: asked for
  int32_t Result;   // Read: bytes delivered
};

// Passes every call on to the stream beneath and notes it. GetSize is left to
// the base class, so that its seeks are noted as the decoder causes them.
class RecordingStream : public TStream {
public:
  RecordingStream(TStream& inner, std::vector<StreamCall>& calls) : FInner(inner), FCalls(calls) {}

  int32_t Read(void* buffer, int32_t count) override {
    const int32_t got = FInner.Read(buffer, count);
    // Noted after the inner read, because the delivered count belongs to the record and Replay
    // insists on the same count.
    FCalls.push_back({true, 0, 0, count, got});
    return got;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    FCalls.push_back({false, offset, origin, 0, 0});
    return FInner.Seek(offset, origin);
  }
  void SetSize(int64_t) override { throw Exception("the recording stream is read-only"); }

private:
  TStream& FInner;
  // The caller's list, so that the calls remain when the recorder is gone.
  std::vector<StreamCall>& FCalls;
};

// Milliseconds on the performance counter. Its frequency does not change while the system runs, so
// it is asked for once.
double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / frequency;
}

// Works on a copy, since sorting would reorder the caller's rounds. {3, 1, 2} gives 2 and {4, 1,
// 3, 2} gives 2.5. v must not be empty: the even branch would index before its start.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<uint8_t> ReadWhole(const std::string& storage, const std::string& password, const std::string& name) {
  TSingleFileSystem fs(storage, kReadOnly, password, "", "", 0, Env::Default());
  if (!fs.FileExists(name)) throw Exception("no stored file named " + name);
  TSFSFileStream stream(&fs, name, kReadOnly);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  // The read must start at the first byte, wherever asking for the size left the position.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Plays the recorded calls on the stored file's stream. With expected set,
// every read must deliver what the decoder got from memory.
void Replay(TStream& stream, const std::vector<StreamCall>& calls, std::vector<uint8_t>& sink,
            const std::vector<uint8_t>* expected) {
  for (const StreamCall& c : calls) {
    if (!c.IsRead) {
      stream.Seek(c.Offset, c.Origin);
      continue;
    }
    // Taken before the read, which moves the position; it is the offset in expected to compare
    // with. Timed rounds pass null and so pay for neither this call nor the comparison.
    const int64_t at = expected ? stream.Position() : 0;
    // sink must hold the largest recorded request; TimeLoad sizes it so.
    const int32_t got = stream.Read(sink.data(), c.Count);
    if (got != c.Result) throw Exception("the stored file gave a read of another length than memory did");
    if (expected && got > 0 && std::memcmp(sink.data(), expected->data() + at, static_cast<size_t>(got)) != 0)
      throw Exception("the stored file gave other bytes than memory did");
  }
}

struct StorageRound {
  double Open;
  double Read;
  double Close;
};

// Times one opening, replay and closing in milliseconds. The inner scope ends before t3 is taken,
// so Close covers the destructors of the stream and then of the storage.
StorageRound TimeStorage(const std::string& storage, const std::string& password, const std::string& name,
                          const std::vector<StreamCall>& calls, std::vector<uint8_t>& sink) {
  StorageRound round{};
  const double t0 = Now();
  double t1 = 0, t2 = 0;
  {
    TSingleFileSystem fs(storage, kReadOnly, password, "", "", 0, Env::Default());
    TSFSFileStream stream(&fs, name, kReadOnly);
    t1 = Now();
    Replay(stream, calls, sink, nullptr);
    t2 = Now();
  }
  const double t3 = Now();
  round.Open = t1 - t0;
  round.Read = t2 - t1;
  round.Close = t3 - t2;
  return round;
}

}  // namespace

void TimeLoad(HWND parent, const std::string& storage, const std::string& password, const std::string& name,
              int repeat) {
  // Median needs at least one value.
  if (repeat < 1) throw Exception("timeload needs at least one round");
  const std::vector<uint8_t> bytes = ReadWhole(storage, password, name);
  viewer::ImageView view(parent, 320, 200);
  viewer::ImageLoader io(view);

  // The first decoding also warms the codec framework up.
  std::vector<StreamCall> calls;
  {
    MemoryReadStream memory(bytes);
    RecordingStream recorder(memory, calls);
    io.LoadFromStream(recorder);
  }
  if (view.ImageWidth() <= 0) throw Exception(name + " is no image the codecs decode");

  // Starts at 1 so that sink has a buffer even if no read was recorded.
  int32_t largest = 1;
  size_t reads = 0;
  std::vector<int32_t> sizes;
  for (const StreamCall& c : calls)
    if (c.IsRead) {
      ++reads;
      largest = std::max(largest, c.Count);
      sizes.push_back(c.Count);
    }
  std::sort(sizes.begin(), sizes.end());
  std::vector<uint8_t> sink(static_cast<size_t>(largest));
  {
    // One untimed replay proves that the storage gives the decoder's reads the same bytes as
    // memory did; a difference raises before anything is timed.
    TSingleFileSystem fs(storage, kReadOnly, password, "", "", 0, Env::Default());
    TSFSFileStream stream(&fs, name, kReadOnly);
    Replay(stream, calls, sink, &bytes);
  }

  std::vector<double> open, read, storageTotal, decode;
  for (int r = 0; r < repeat; ++r) {
    const StorageRound s = TimeStorage(storage, password, name, calls, sink);
    open.push_back(s.Open);
    read.push_back(s.Read);
    // Summed per round, because the median of the sums need not equal the sum of the medians.
    storageTotal.push_back(s.Open + s.Read + s.Close);
    // Read without the recorder, so that noting the calls does not count as decoding time.
    MemoryReadStream memory(bytes);
    const double t0 = Now();
    io.LoadFromStream(memory);
    decode.push_back(Now() - t0);
  }
  const double storageMs = Median(storageTotal);
  const double decodeMs = Median(decode);
  // The ratio is storage time as a share of decoding time: 2 ms against 50 ms prints 4.00%.
  std::printf(
      "timeload %s bytes=%zu image=%dx%d calls=%zu reads=%zu read-size=%d..%d (median %d) rounds=%d "
      "open=%.3f read=%.3f storage=%.3f decode=%.3f ratio=%.2f%%\n",
      name.c_str(), bytes.size(), view.ImageWidth(), view.ImageHeight(), calls.size(), reads,
      sizes.empty() ? 0 : sizes.front(), sizes.empty() ? 0 : sizes.back(), sizes.empty() ? 0 : sizes[sizes.size() / 2],
      repeat, Median(open), Median(read), storageMs, decodeMs, 100.0 * storageMs / decodeMs);
}

}  // namespace pictavo::harness
