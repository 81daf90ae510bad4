// The writing half of `extract`. The calling thread reads the stored files
// (the storage is used from that thread only) and hands each file here in
// pieces: ranges of the output file, either bytes to write as they are or a
// packed block to decompress first. Helper threads decompress and write the
// pieces of several files at once, so that a storage of many small files keeps
// every core busy too; when the queue is full the calling thread works on it
// itself.
//
// Each file is written to a temporary file beside its target and renamed over
// it once all its pieces are written and checked (see HostFiles.h): a file
// that fails leaves what stood under its name before as it was, and no part
// of a file ever appears under its final name.
//
// One file's failure does not stop the others. Failures come out as a serial
// extraction would meet them: Finish gives them in file order, the earliest
// first, whichever thread saw which first. A stop request (an interrupt) gives
// up every file not yet renamed and removes its temporary file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/filesystem/streams/BlockCodec.h"

namespace pictavo {
class TSFSAdvancedFileStream;
}

namespace pictavo::authoring {

class ExtractPipeline {
public:
  // Raised on the reading side (BeginFile, AddBytes, AddBlock,
  // ThrowIfStopped) once a stop was requested: nothing more is read.
  struct Stopped {};

  // One file (or entry) that was not extracted, and why.
  struct Failure {
    std::string Name;
    std::exception_ptr Error;
  };

  // threads counts the calling thread (0: the processors this process may run on); 1 does every
  // piece at once on the calling thread and starts none. stopRequested is
  // polled from every thread; once it gives true the extraction stops.
  explicit ExtractPipeline(int threads, std::function<bool()> stopRequested = {});
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // The files begun after this flush their data to the disk before they
  // take their names (ReplacementFile::SetSync).
  void SetSync(bool sync) { FSync = sync; }

  // Starts the next output file, to take the name local when complete; name
  // is how failures call it; writeTime, a FILETIME, is its last write time
  // once complete (0: the time of writing). Raises when the temporary file
  // cannot be made (no file is current then).
  void BeginFile(const std::filesystem::path& local, const std::string& name, uint64_t writeTime = 0);
  // A piece of the current file at byte offset. Raises the file's failure
  // once one is known, so that the rest of it is not read for nothing.
  void AddBytes(int64_t offset, const char* data, int32_t length);
  void AddBlock(int64_t offset, PackedBlock block, uint8_t compressionType);
  // A block to read the next packed block into (TSFSAdvancedFileStream's
  // FetchBlock) before AddBlock: it carries the buffer of a finished piece
  // when there is one, so that the blocks of an extraction cycle through a few
  // buffers instead of a fresh allocation each, whose first write faults in
  // every page.
  PackedBlock SpareBlock();
  // The blocks of a compressed stored file, as they are stored, one AddBlock
  // each at its offset in the file; blockDone, when given, hears how many of
  // how many have been handed on after each.
  void AddStoredBlocks(TSFSAdvancedFileStream& stream,
                       const std::function<void(int32_t done, int32_t count)>& blockDone = {});
  void EndFile();
  // The reading side failed on the current file, or on an entry called name
  // when no file is current: the failure takes its place in file order and the
  // current file is given up.
  void Fail(std::exception_ptr error, const std::string& name = {});
  void ThrowIfStopped();
  // Waits for every piece; the failures in file order.
  std::vector<Failure> Finish();
  // The files that took their names so far (all of them once Finish returned).
  int64_t Committed();

private:
  struct OutputFile;
  struct Piece;

  void Add(Piece piece);
  void RunOldest(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buffer);  // FMutex held, queue not empty
  void Process(Piece& piece, std::vector<uint8_t>& buffer);
  void Finalize(OutputFile& file);
  void RecordError(OutputFile& file, std::exception_ptr error);  // FMutex held
  bool StopRequested();  // FMutex held
  void WaitForAll();
  void HelperLoop();

  std::mutex FMutex;
  std::condition_variable FWork;
  std::condition_variable FIdle;
  std::deque<Piece> FQueue;
  int64_t FQueuedBytes = 0;
  int FOutstanding = 0;  // pieces queued or at work, and files being closed
  int FNextSeq = 0;
  int64_t FCommitted = 0;
  std::vector<std::pair<int, Failure>> FFailures;  // with their place in file order
  std::function<bool()> FStopRequested;
  bool FStopping = false;  // a stop was requested (or the pipeline is abandoned)
  bool FSync = false;      // set from the calling thread before the files it concerns
  std::shared_ptr<OutputFile> FCurrent;
  bool FShutdown = false;  // the helpers end
  std::vector<uint8_t> FBuffer;  // the calling thread's unpack buffer
  std::vector<PackedBlock> FSpare;  // buffers of finished pieces, for the next ones
  int FMaxHelpers = 0;  // helpers there may be: the threads asked for, less the calling one
  std::vector<std::thread> FHelpers;  // those started so far
};

}  // namespace pictavo::authoring
