// Invariants (under FMutex):
// - FOutstanding counts the queued pieces, the pieces at work and the files
//   being closed; Finish returns only when it is 0 and the queue is empty.
// - A file is closed once: by whoever sees it ended with no piece pending. It
//   is renamed to its target only when it has no error and no piece of it was
//   skipped, and no stop was requested; otherwise its temporary file goes.
// - A file has at most one failure, recorded once with its place in file
//   order; a piece of a failed file is skipped.
// - FStopping only goes from false to true; after that every piece is skipped
//   and the reading side gets Stopped.
#include "authoring/ExtractPipeline.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "authoring/HostFiles.h"
#include "storage/filesystem/streams/SFSAdvancedFileStream.h"

namespace pictavo::authoring {

namespace {
// Pieces that wait in the queue: enough to keep the helpers fed while the
// calling thread reads, few enough to bound the memory they hold.
constexpr size_t kPiecesPerThread = 3;
constexpr int64_t kMaxQueuedBytes = 48 * 1024 * 1024;
}  // namespace

struct ExtractPipeline::OutputFile {
  int Seq = 0;
  std::string Name;
  std::unique_ptr<ReplacementFile> Out;  // positional writes need no lock
  int Pending = 0;
  bool Ended = false;
  bool Skipped = false;
  std::exception_ptr Error;
};

struct ExtractPipeline::Piece {
  std::shared_ptr<OutputFile> File;
  int64_t Offset = 0;
  PackedBlock Block;  // a packed block when CompressionType != 0,
  uint8_t CompressionType = 0;
  int32_t Length = 0;  // else Length bytes as they are at Block.Data
  int64_t Weight() const { return CompressionType != 0 ? Block.Record.PackedSize : Length; }
};

ExtractPipeline::ExtractPipeline(int threads, std::function<bool()> stopRequested)
    : FStopRequested(std::move(stopRequested)) {
  if (threads == 0) threads = UsableProcessors();
  // Helpers start as pieces wait for them (Add), not here: a few small or
  // stored files, written faster than threads start, never pay for the
  // threads of every processor.
  FMaxHelpers = std::max(0, threads - 1);
}

// Whatever is not finished yet is given up; its temporary files are removed.
ExtractPipeline::~ExtractPipeline() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  try {
    if (FCurrent) EndFile();
    WaitForAll();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FShutdown = true;
  }
  FWork.notify_all();
  for (std::thread& t : FHelpers) t.join();
}

void ExtractPipeline::BeginFile(const std::filesystem::path& local, const std::string& name, uint64_t writeTime) {
  ThrowIfStopped();
  auto file = std::make_shared<OutputFile>();
  file->Name = name;
  file->Out = std::make_unique<ReplacementFile>(local);
  file->Out->SetWriteTime(writeTime);
  file->Out->SetSync(FSync);
  std::lock_guard<std::mutex> lock(FMutex);
  file->Seq = FNextSeq++;
  FCurrent = std::move(file);
}

void ExtractPipeline::AddBytes(int64_t offset, const char* data, int32_t length) {
  Piece piece;
  piece.Offset = offset;
  piece.Block = SpareBlock();
  const size_t needed = static_cast<size_t>(std::max(length, 1));
  if (piece.Block.Capacity < needed) {
    piece.Block.Data.reset();
    piece.Block.Data.reset(new uint8_t[needed]);
    piece.Block.Capacity = needed;
  }
  std::memcpy(piece.Block.Data.get(), data, static_cast<size_t>(length));
  piece.Length = length;
  Add(std::move(piece));
}

PackedBlock ExtractPipeline::SpareBlock() {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FSpare.empty()) return {};
  PackedBlock block = std::move(FSpare.back());
  FSpare.pop_back();
  return block;
}

void ExtractPipeline::AddBlock(int64_t offset, PackedBlock block, uint8_t compressionType) {
  Piece piece;
  piece.Offset = offset;
  piece.Block = std::move(block);
  piece.CompressionType = compressionType;
  Add(std::move(piece));
}

// The blocks go on packed: the helpers decompress and check them. Each is
// fetched into a spare buffer, so that a long file cycles through a few.
void ExtractPipeline::AddStoredBlocks(TSFSAdvancedFileStream& stream,
                                      const std::function<void(int32_t done, int32_t count)>& blockDone) {
  const int32_t count = stream.Blocks().ItemCount();
  const int64_t blockSize = stream.Header().BlockSize();
  for (int32_t i = 0; i < count; ++i) {
    PackedBlock block = SpareBlock();
    stream.FetchBlock(i, block);
    AddBlock(static_cast<int64_t>(i) * blockSize, std::move(block), stream.CompressionType());
    if (blockDone) blockDone(i + 1, count);
  }
}

// Without helpers the piece is done at once; with them it is queued, and while
// the queue is full the calling thread takes the oldest pieces itself.
void ExtractPipeline::Add(Piece piece) {
  piece.File = FCurrent;
  std::unique_lock<std::mutex> lock(FMutex);
  if (StopRequested()) throw Stopped{};
  if (piece.File->Error) {
    const std::exception_ptr error = piece.File->Error;
    lock.unlock();
    std::rethrow_exception(error);
  }
  ++piece.File->Pending;
  ++FOutstanding;
  if (FMaxHelpers == 0) {
    lock.unlock();
    Process(piece, FBuffer);
    return;
  }
  while (!FQueue.empty() && (FQueue.size() >= kPiecesPerThread * (FHelpers.size() + 1) ||
                             FQueuedBytes + piece.Weight() > kMaxQueuedBytes)) {
    RunOldest(lock, FBuffer);
  }
  FQueuedBytes += piece.Weight();
  FQueue.push_back(std::move(piece));
  // One more helper while more pieces wait than helpers have started. The
  // helpers are changed under the lock, where the others read their count.
  if (static_cast<int>(FHelpers.size()) < FMaxHelpers && FQueue.size() > FHelpers.size())
    FHelpers.emplace_back([this] { HelperLoop(); });
  lock.unlock();
  FWork.notify_one();
}

void ExtractPipeline::EndFile() {
  std::shared_ptr<OutputFile> file = std::move(FCurrent);
  FCurrent.reset();
  std::unique_lock<std::mutex> lock(FMutex);
  file->Ended = true;
  if (file->Pending > 0) return;
  ++FOutstanding;
  lock.unlock();
  Finalize(*file);
}

void ExtractPipeline::Fail(std::exception_ptr error, const std::string& name) {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FCurrent) {
    RecordError(*FCurrent, error);
    lock.unlock();
    EndFile();
    return;
  }
  FFailures.push_back({FNextSeq++, {name, error}});
}

void ExtractPipeline::ThrowIfStopped() {
  std::lock_guard<std::mutex> lock(FMutex);
  if (StopRequested()) throw Stopped{};
}

std::vector<ExtractPipeline::Failure> ExtractPipeline::Finish() {
  if (FCurrent) EndFile();
  WaitForAll();
  std::lock_guard<std::mutex> lock(FMutex);
  std::stable_sort(FFailures.begin(), FFailures.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Failure> failures;
  for (auto& f : FFailures) failures.push_back(std::move(f.second));
  FFailures.clear();
  return failures;
}

int64_t ExtractPipeline::Committed() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FCommitted;
}

// The calling thread works on the queue too, then waits for the helpers.
void ExtractPipeline::WaitForAll() {
  std::unique_lock<std::mutex> lock(FMutex);
  while (!FQueue.empty()) RunOldest(lock, FBuffer);
  FIdle.wait(lock, [this] { return FOutstanding == 0; });
}

void ExtractPipeline::HelperLoop() {
  std::vector<uint8_t> buffer;
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWork.wait(lock, [this] { return FShutdown || !FQueue.empty(); });
    if (FQueue.empty()) return;
    RunOldest(lock, buffer);
  }
}

// Takes the oldest queued piece and works on it outside the lock.
void ExtractPipeline::RunOldest(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buffer) {
  Piece piece = std::move(FQueue.front());
  FQueue.pop_front();
  FQueuedBytes -= piece.Weight();
  lock.unlock();
  Process(piece, buffer);
  lock.lock();
}

// Counted in FOutstanding and in its file's Pending on entry; both are settled
// here, the file closed when this was its last piece.
void ExtractPipeline::Process(Piece& piece, std::vector<uint8_t>& buffer) {
  const std::shared_ptr<OutputFile> owner = piece.File;  // outlives the piece
  OutputFile& file = *owner;
  bool skip;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    skip = StopRequested() || file.Error;
    if (skip) file.Skipped = true;
  }
  std::exception_ptr error;
  if (!skip) {
    try {
      const char* data = reinterpret_cast<const char*>(piece.Block.Data.get());
      int32_t length = piece.Length;
      if (piece.CompressionType != 0) {
        length = piece.Block.Record.UnpackedSize;
        if (buffer.size() < static_cast<size_t>(length)) buffer.resize(static_cast<size_t>(length));
        BlockCodec(piece.CompressionType).UnpackInto(piece.Block, buffer.data());
        data = reinterpret_cast<const char*>(buffer.data());
      }
      file.Out->WriteAt(piece.Offset, data, static_cast<size_t>(length));
    } catch (...) {
      error = std::current_exception();
    }
  }
  bool last;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (error) RecordError(file, error);
    last = --file.Pending == 0 && file.Ended;
    if (!last) --FOutstanding;
    // At most as many buffers as pieces can be queued and at work at once.
    if (piece.Block.Capacity > 0 && FSpare.size() < kPiecesPerThread * (FHelpers.size() + 1) + FHelpers.size() + 1)
      FSpare.push_back(std::move(piece.Block));
  }
  piece = Piece{};  // let go of what the piece holds before a possibly long close
  if (last) {
    Finalize(file);
    return;
  }
  FIdle.notify_all();
}

// Counted in FOutstanding on entry (as the piece that led here, or by EndFile).
// The rename happens outside the lock; files of different threads are renamed
// in whatever order they finish.
void ExtractPipeline::Finalize(OutputFile& file) {
  bool keep;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    keep = !file.Error && !file.Skipped && !StopRequested();
  }
  std::exception_ptr error;
  if (keep) {
    try {
      file.Out->Commit();
    } catch (...) {
      error = std::current_exception();
    }
  } else {
    file.Out->Discard();
  }
  file.Out.reset();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (error) RecordError(file, error);
    else if (keep) ++FCommitted;
    --FOutstanding;
  }
  FIdle.notify_all();
}

void ExtractPipeline::RecordError(OutputFile& file, std::exception_ptr error) {
  if (file.Error) return;
  file.Error = error;
  FFailures.push_back({file.Seq, {file.Name, error}});
}

bool ExtractPipeline::StopRequested() {
  if (!FStopping && FStopRequested && FStopRequested()) FStopping = true;
  return FStopping;
}

}  // namespace pictavo::authoring
