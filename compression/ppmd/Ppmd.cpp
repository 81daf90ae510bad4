// Block entry points of the PPMd coder: the header word, the model memory and
// the coding loops.
//
// Each coding borrows a model memory from a small pool and gives it back when
// it ends; the next coding of the same size reuses it (it is cleared where the
// last coding wrote). Each coding builds its own model on its memory, so
// codings on different threads do not meet, and the coded bytes are the same
// as with one process-wide model used one coding at a time.
#include "compression/ppmd/Ppmd.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "compression/ppmd/PpmdModel.h"

namespace pictavo {

namespace {
using namespace ppmd;

constexpr uint32_t kVariant = 6;  // the variant letter G minus A
constexpr int kMaxMemoryMiB = 256;
constexpr int32_t kHeaderSize = 4;

// The memories not in use. A pool rather than one memory per thread: an
// object with a destructor in thread-local storage is destroyed after that
// storage is freed when a thread of a MinGW build ends, and a thread that ends
// would take its memory with it, where the pool keeps it for the next coding.
// At most one idle memory per processor is kept; more are freed on return.
class ModelMemoryPool {
public:
  std::unique_ptr<SubAllocator> Take(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FIdle.empty()) return std::make_unique<SubAllocator>();
    // One of the same size can be reused without new memory.
    auto it = std::find_if(FIdle.begin(), FIdle.end(), [&](const auto& m) { return m->Size() == bytes; });
    if (it == FIdle.end()) it = FIdle.end() - 1;
    std::unique_ptr<SubAllocator> memory = std::move(*it);
    FIdle.erase(it);
    return memory;
  }

  // Called from a destructor: a memory that cannot be kept is freed.
  void Give(std::unique_ptr<SubAllocator> memory) noexcept {
    const size_t keep = std::max(1u, std::thread::hardware_concurrency());
    std::lock_guard<std::mutex> lock(FMutex);
    if (FIdle.size() >= keep) return;
    try {
      FIdle.push_back(std::move(memory));
    } catch (const std::bad_alloc&) {
    }
  }

private:
  std::mutex FMutex;
  std::vector<std::unique_ptr<SubAllocator>> FIdle;
};

ModelMemoryPool& Pool() {
  static ModelMemoryPool pool;
  return pool;
}

// One coding's model memory, given back to the pool when the coding ends.
class ModelMemory {
public:
  explicit ModelMemory(uint32_t bytes) : FMemory(Pool().Take(bytes)), FReady(FMemory->Obtain(bytes)) {}
  ~ModelMemory() { Pool().Give(std::move(FMemory)); }
  ModelMemory(const ModelMemory&) = delete;
  ModelMemory& operator=(const ModelMemory&) = delete;

  bool Ready() const { return FReady; }
  SubAllocator& operator*() const { return *FMemory; }

private:
  std::unique_ptr<SubAllocator> FMemory;
  bool FReady;
};

uint32_t HeaderWord(int order, int memoryMiB) {
  return static_cast<uint32_t>(order - 1) | static_cast<uint32_t>(memoryMiB - 1) << 4 | kVariant << 12;
}

int32_t Encode(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity, int order, int memoryMiB) {
  ModelMemory memory(static_cast<uint32_t>(memoryMiB) << 20);
  if (!memory.Ready()) return 0;
  Model model(*memory, order);
  model.Start();
  le::PutU32(out, HeaderWord(order, memoryMiB));
  RangeEncoder rc(out + kHeaderSize, out + outCapacity);
  if (!model.EncodeBlock(rc, in, inSize)) return 0;
  rc.Flush();
  if (rc.Overflowed()) return 0;
  return static_cast<int32_t>(rc.Position() - out);
}

int32_t Decode(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t expectedSize) {
  const uint32_t header = le::GetU32(in);
  if (header >> 12 != kVariant) return 0;
  const int order = static_cast<int>(header & 15) + 1;
  const int memoryMiB = static_cast<int>(header >> 4 & 255) + 1;
  ModelMemory memory(static_cast<uint32_t>(memoryMiB) << 20);
  if (!memory.Ready()) return 0;
  Model model(*memory, order);
  model.Start();
  RangeDecoder rc(in + kHeaderSize, in + inSize);
  const int32_t produced = model.DecodeBlock(rc, out, expectedSize);
  if (produced < 0) return 0;  // the stream holds more than the block
  // A stream that ends only after reading beyond its bytes was cut short.
  return rc.Overrun() ? 0 : produced;
}
}  // namespace

int32_t PpmCompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t outCapacity, int order,
                    int memoryMiB) {
  if ((in == nullptr && inSize != 0) || inSize < 0 || out == nullptr || outCapacity < kHeaderSize) return 0;
  if (order < kMinOrder || order > kMaxOrder || memoryMiB < 1 || memoryMiB > kMaxMemoryMiB) return 0;
  try {
    return Encode(in, inSize, out, outCapacity, order, memoryMiB);
  } catch (const RangeFault&) {
  } catch (const ModelFault&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

int32_t PpmDecompress(const uint8_t* in, int32_t inSize, uint8_t* out, int32_t expectedSize) {
  if (in == nullptr || inSize < kHeaderSize || out == nullptr || expectedSize < 1) return 0;
  try {
    return Decode(in, inSize, out, expectedSize);
  } catch (const RangeFault&) {
  } catch (const ModelFault&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

}  // namespace pictavo
