// Invariants (under FMutex):
// - Slots before FTaken have been handed out; slots from FNextRead on have
//   not been touched. Work goes to the earliest slot that has some, so the
//   file the calling thread waits for is always served first.
// - A slot is Done once its file is read and every block packed (or it was
//   found not Ready); only then does Take hand it out, so no helper still
//   reads its Data.
// - FHeld counts the bytes of files read and not yet taken.
// - Once FQuit is set nothing more is read or packed: the blocks not packed
//   yet are passed over, so every slot still reaches Done.
#include "authoring/PackAhead.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "authoring/HostFiles.h"
#include "compression/block/BlockCompression.h"

namespace pictavo::authoring {

PackAhead::PackAhead(std::vector<std::string> hostFiles, uint8_t compressionType, int64_t wholeLimit, int threads,
                     int64_t aheadBytes)
    : FCodec(compressionType), FWholeLimit(wholeLimit), FBlockSize(BlockSizeForType(compressionType)),
      FAheadBytes(aheadBytes) {
  FSlots.resize(hostFiles.size());
  for (size_t i = 0; i < hostFiles.size(); ++i) FSlots[i].HostFile = std::move(hostFiles[i]);
  if (FCodec.CompressionType() == 0) {
    for (Slot& s : FSlots) s.Stage = State::Done;  // plain files are written as they are read
    FNextRead = FSlots.size();
    return;
  }
  if (threads == 0) threads = UsableProcessors();
  for (int i = 1; i < threads; ++i) FHelpers.emplace_back([this] { HelperLoop(); });
}

namespace {
// How often a waiting Take looks at the stop request.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// A file is read in pieces of this size, with a look at the stop request
// between two.
constexpr int64_t kReadPiece = 4 * 1024 * 1024;
}  // namespace

PackAhead::~PackAhead() {
  FQuit = true;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread& t : FHelpers) t.join();
}

// Called with FMutex held after slot became Done.
void PackAhead::SlotDone() {
  if (FTakeWaiting) FDone.notify_one();
}

// Called with FMutex held when count more tasks are to be had.
void PackAhead::WakeHelpers(int32_t count) {
  for (int32_t i = 0; i < std::min(count, FSleeping); ++i) FChanged.notify_one();
  // More than the sleeping helpers take: a waiting Take works on them too.
  if (count > FSleeping && FTakeWaiting) FDone.notify_one();
}

PackAhead::File PackAhead::Take(size_t i, Progress* cancel) {
  const auto cancelled = [&] {
    if (!FQuit && cancel != nullptr && cancel->Cancelled()) {
      FQuit = true;
      std::lock_guard<std::mutex> lock(FMutex);
      FChanged.notify_all();
    }
    return FQuit.load();
  };
  File stopped;
  stopped.Cancelled = true;
  if (cancelled()) return stopped;
  std::unique_lock<std::mutex> lock(FMutex);
  while (FSlots[i].Stage != State::Done) {
    Task task;
    if (NextTask(task)) {
      lock.unlock();
      Run(task);
      if (cancelled()) return stopped;
      lock.lock();
    } else {
      FTakeWaiting = true;
      FDone.wait_for(lock, kPollInterval);
      FTakeWaiting = false;
      if (cancel != nullptr) {
        lock.unlock();
        if (cancelled()) return stopped;
        lock.lock();
      }
    }
  }
  File result = std::move(FSlots[i].Result);
  if (result.Ready) FHeld -= result.Size;
  FTaken = i + 1;
  WakeHelpers(1);  // room for one more file ahead
  return result;
}

bool PackAhead::NextTask(Task& task) {
  for (size_t i = FTaken; i < FNextRead; ++i) {
    Slot& s = FSlots[i];
    if (s.Stage == State::Packing && s.NextBlock < s.BlockCount) {
      task = {i, s.NextBlock++};
      return true;
    }
  }
  if (FNextRead < FSlots.size() && (FNextRead == FTaken || FHeld < FAheadBytes)) {
    FSlots[FNextRead].Stage = State::Reading;
    task = {FNextRead++, -1};
    return true;
  }
  return false;
}

void PackAhead::Run(const Task& task) {
  if (task.Block < 0)
    Read(task.Slot);
  else
    Pack(task.Slot, task.Block);
}

void PackAhead::Read(size_t slot) {
  const std::filesystem::path name = HostPath(FSlots[slot].HostFile);  // fixed from the start
  File file;
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(name, error);
  const auto size = regular && !error ? std::filesystem::file_size(name, error) : 0;
  if (regular && !error && static_cast<int64_t>(size) <= FWholeLimit) {
    try {
      const std::optional<uint64_t> timeBefore = FileWriteTime(name);
      std::ifstream in(name, std::ios::binary);
      file.Size = static_cast<int64_t>(size);
      file.Data.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(file.Size, 1))]);
      file.Ready = static_cast<bool>(in);
      for (int64_t done = 0; file.Ready && done < file.Size; done += kReadPiece) {
        const int64_t piece = std::min(kReadPiece, file.Size - done);
        file.Ready = !FQuit && in.read(reinterpret_cast<char*>(file.Data.get()) + done, piece);
      }
      // A file that grew or was written to while it was read is left to the
      // ordinary path, which reads it again and names it if it changes then.
      file.Ready = file.Ready && in.peek() == std::char_traits<char>::eof() && FileWriteTime(name) == timeBefore;
    } catch (...) {
      file.Ready = false;  // the ordinary path meets the problem again and reports it
    }
  }
  if (!file.Ready) file = File{};
  const auto count = static_cast<int32_t>((file.Size + FBlockSize - 1) / FBlockSize);
  file.Blocks.resize(static_cast<size_t>(count));
  // A file of one block is packed by the thread that read it, while its
  // bytes are in that processor's cache, with no hand-over between the two.
  if (count == 1) {
    try {
      if (!FQuit) file.Blocks[0] = FCodec.Pack(file.Data.get(), static_cast<int32_t>(file.Size));
    } catch (...) {
      file.Error = std::current_exception();
    }
  }
  std::lock_guard<std::mutex> lock(FMutex);
  Slot& s = FSlots[slot];
  s.Result = std::move(file);
  s.BlockCount = count;
  s.BlocksLeft = count > 1 ? count : 0;
  s.NextBlock = count > 1 ? 0 : count;
  s.Stage = count > 1 ? State::Packing : State::Done;
  if (s.Result.Ready) FHeld += s.Result.Size;
  if (count > 1)
    WakeHelpers(count - 1);  // this thread takes one block itself
  else
    SlotDone();
}

void PackAhead::Pack(size_t slot, int32_t block) {
  const File& file = FSlots[slot].Result;  // Data stays put until the slot is Done
  const int64_t at = static_cast<int64_t>(block) * FBlockSize;
  const auto length = static_cast<int32_t>(std::min<int64_t>(FBlockSize, file.Size - at));
  PackedBlock packed;
  std::exception_ptr error;
  try {
    if (!FQuit) packed = FCodec.Pack(file.Data.get() + at, length);  // nobody takes the file any more
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(FMutex);
  Slot& s = FSlots[slot];
  s.Result.Blocks[static_cast<size_t>(block)] = std::move(packed);
  if (error && !s.Result.Error) s.Result.Error = error;
  if (--s.BlocksLeft == 0) {
    s.Stage = State::Done;
    SlotDone();
  }
}

void PackAhead::HelperLoop() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    Task task;
    while (!FStop && !NextTask(task)) {
      ++FSleeping;
      FChanged.wait(lock);
      --FSleeping;
    }
    if (FStop) return;
    lock.unlock();
    Run(task);
    lock.lock();
  }
}

}  // namespace pictavo::authoring
