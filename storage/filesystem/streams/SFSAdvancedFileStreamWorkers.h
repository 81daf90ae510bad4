// Helper threads that let one compressed stream compress or decompress several
// of its independent blocks at once. A stream owns them only after its caller
// asked for more than one thread; without that no thread is ever started (the
// plug-in runs on its host's user-interface thread and starts none).
//
// Only the pure work of a block runs on a helper: compressing or decompressing
// it and its CRC-16. Everything that touches the file system (pages, the page
// cipher and its key cache, the page maps) stays on the calling thread. The
// one exception is an enciphered plain file's read, whose runs of pages are
// transferred, checked and deciphered side by side (the transfers leave the
// file's position alone).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pictavo {

class BlockWorkers {
public:
  // threads counts the calling thread: threads - 1 helpers, started when the
  // first job of more than one task comes.
  explicit BlockWorkers(int threads);
  ~BlockWorkers();
  BlockWorkers(const BlockWorkers&) = delete;
  BlockWorkers& operator=(const BlockWorkers&) = delete;

  int Threads() const { return FThreads; }

  // Calls task(i) once for every i in [0, count), on the helpers and the
  // calling thread, and returns when all are done. A task that raises does not
  // stop the others; the exception of the lowest such i is raised again here,
  // so a failure surfaces as the serial loop would have met it first.
  void Run(int count, const std::function<void(int)>& task);

private:
  void StartHelpers();
  void HelperLoop();
  // Takes and runs tasks of the current job until none is left; lock is held
  // on entry and on return.
  void Work(std::unique_lock<std::mutex>& lock);

  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FFinished;
  const std::function<void(int)>* FTask = nullptr;
  std::vector<std::exception_ptr>* FErrors = nullptr;
  int FCount = 0;
  int FNext = 0;
  int FDone = 0;
  uint64_t FJob = 0;
  bool FStop = false;
  const int FThreads;
  bool FStarted = false;
  std::vector<std::thread> FHelpers;
};

}  // namespace pictavo
