// The writing half of `extract`. The calling thread reads the stored files
// (the storage is used from that thread only) and hands each file here in
// pieces: ranges of the output file, either bytes to write as they are or a
// packed block to decompress first. Helper threads decompress and write the
// pieces of several files at once, so that a storage of many small files keeps
// every core busy too; when the queue is full the calling thread works on it
// itself.
//
// Failures come out as a serial extraction would meet them: the failure of the
// earliest file in order is raised by Finish; pieces of later files are no
// longer worked on. A file that failed or was left incomplete is removed;
// files finished before the failure was seen are kept.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/filesystem/streams/SFSAdvancedFileStream.h"

namespace pictavo::tool {

class ExtractPipeline {
public:
  // threads counts the calling thread (0: the processor count); 1 does every
  // piece at once on the calling thread and starts none.
  explicit ExtractPipeline(int threads);
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // Creates (or empties) the next output file.
  void BeginFile(const std::filesystem::path& local);
  // A piece of the current file at byte offset.
  void AddBytes(int64_t offset, const char* data, int32_t length);
  void AddBlock(int64_t offset, TPackedBlock block, uint8_t compressionType);
  void EndFile();
  // The reading side failed on the current file (or between files): the
  // current file is given up and the failure takes its place in file order.
  void Fail(std::exception_ptr error);
  // Waits for every piece; raises the earliest failure in file order.
  void Finish();

private:
  struct OutputFile;
  struct Piece;

  void Add(Piece piece);
  void RunOldest(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buffer);  // FMutex held, queue not empty
  void Process(Piece& piece, std::vector<uint8_t>& buffer);
  void Finalize(OutputFile& file);
  void RecordError(OutputFile& file, std::exception_ptr error);  // FMutex held
  void WaitForAll();
  void HelperLoop();

  std::mutex FMutex;
  std::condition_variable FWork;
  std::condition_variable FIdle;
  std::deque<Piece> FQueue;
  int64_t FQueuedBytes = 0;
  int FOutstanding = 0;  // pieces queued or at work, and files being closed
  int FNextSeq = 0;
  int FErrorSeq;  // file order of the earliest failure, or none
  std::exception_ptr FError;
  std::shared_ptr<OutputFile> FCurrent;
  bool FStop = false;
  std::vector<uint8_t> FBuffer;  // the calling thread's unpack buffer
  std::vector<std::thread> FHelpers;
};

}  // namespace pictavo::tool
