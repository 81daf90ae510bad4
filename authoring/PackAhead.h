// The reading and packing half of `add`. Helper threads read the host files
// ahead of the calling thread and pack their blocks, the blocks of several
// files at once, so that a run of small files keeps every core busy; the
// calling thread takes the files in order and writes them into the storage
// (the storage is used from that thread only), working on the queue itself
// while it waits. Files are read ahead while those not yet taken hold less
// than aheadBytes (the next one to take is always read).
//
// A file this cannot prepare (larger than one whole write, not a regular file,
// unreadable) comes back not Ready: the caller adds it the ordinary way, which
// also gives the ordinary messages. Nothing is packed for plain type 0.
//
// A Take given a Progress polls its Cancelled while it waits, a few times a
// tenth of a second; once it is true the helpers stop after the block (or
// piece of a read) they are at, and every Take from then on comes back
// Cancelled at once. So a stop request waits for one block at most, never
// for a whole file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "authoring/Progress.h"
#include "storage/filesystem/streams/BlockCodec.h"

namespace pictavo::authoring {

class PackAhead {
public:
  static constexpr int64_t kAheadBytes = 96 * 1024 * 1024;

  struct File {
    bool Ready = false;
    std::unique_ptr<uint8_t[]> Data;
    int64_t Size = 0;
    std::vector<PackedBlock> Blocks;  // one per block of Data, in order
    std::exception_ptr Error;          // packing failed
    bool Cancelled = false;            // a stop was asked for before it was ready
  };

  // threads counts the calling thread (0: the processors this process may run on); wholeLimit is
  // the largest file prepared; aheadBytes bounds the files read ahead.
  PackAhead(std::vector<std::string> hostFiles, uint8_t compressionType, int64_t wholeLimit, int threads,
            int64_t aheadBytes = kAheadBytes);
  ~PackAhead();
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // File i (0, 1, 2, ... in turn), once read and packed; or Cancelled (and
  // not Ready) once cancel's Cancelled says so.
  File Take(size_t i, Progress* cancel = nullptr);

private:
  enum class State { Waiting, Reading, Packing, Done };
  struct Slot {
    std::string HostFile;
    State Stage = State::Waiting;
    File Result;
    int32_t BlockCount = 0;
    int32_t NextBlock = 0;   // next block to hand out
    int32_t BlocksLeft = 0;  // blocks not packed yet
  };
  struct Task {
    size_t Slot = 0;
    int32_t Block = -1;  // -1: read the file
  };

  bool NextTask(Task& task);  // FMutex held
  void Run(const Task& task);
  void Read(size_t slot);
  void Pack(size_t slot, int32_t block);
  void HelperLoop();
  void SlotDone();                  // FMutex held
  void WakeHelpers(int32_t count);  // FMutex held


  const BlockCodec FCodec;  // shared by the helpers: it holds no state
  const int64_t FWholeLimit;
  const int32_t FBlockSize;
  const int64_t FAheadBytes;
  std::mutex FMutex;
  std::condition_variable FChanged;  // helpers wait here for tasks
  std::condition_variable FDone;     // Take waits here for its slot
  int32_t FSleeping = 0;             // helpers waiting on FChanged
  bool FTakeWaiting = false;
  std::vector<Slot> FSlots;
  size_t FNextRead = 0;
  size_t FTaken = 0;
  int64_t FHeld = 0;
  bool FStop = false;
  // Set once a stop was asked for (or the owner goes): the helpers and the
  // reads look at it between blocks and pieces without the lock.
  std::atomic<bool> FQuit{false};
  std::vector<std::thread> FHelpers;
};

}  // namespace pictavo::authoring
