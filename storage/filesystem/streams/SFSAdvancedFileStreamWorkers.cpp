#include "storage/filesystem/streams/SFSAdvancedFileStreamWorkers.h"

namespace pictavo {

BlockWorkers::BlockWorkers(int threads) : FThreads(threads < 1 ? 1 : threads) {}

// Helpers start with the first job of more than one block: a stream read or
// written in one block (most small files) never starts a thread.
void BlockWorkers::StartHelpers() {
  FStarted = true;
  try {
    for (int i = 1; i < FThreads; ++i) FHelpers.emplace_back([this] { HelperLoop(); });
  } catch (...) {
    // No helper to be had: the helpers already started are stopped and the
    // work runs on the calling thread.
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    for (auto& t : FHelpers) t.join();
    FHelpers.clear();
    FStop = false;
  }
}

BlockWorkers::~BlockWorkers() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  for (auto& t : FHelpers) t.join();
}

void BlockWorkers::Run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  if (count > 1 && !FStarted) StartHelpers();
  if (FHelpers.empty() || count == 1) {
    for (int i = 0; i < count; ++i) {
      try {
        task(i);
      } catch (...) {
        errors[static_cast<size_t>(i)] = std::current_exception();
      }
    }
  } else {
    std::unique_lock<std::mutex> lock(FMutex);
    FTask = &task;
    FErrors = &errors;
    FCount = count;
    FNext = 0;
    FDone = 0;
    ++FJob;
    FWake.notify_all();
    Work(lock);
    FFinished.wait(lock, [this] { return FDone == FCount; });
    FTask = nullptr;
    FErrors = nullptr;
  }
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

void BlockWorkers::Work(std::unique_lock<std::mutex>& lock) {
  while (FTask != nullptr && FNext < FCount) {
    const int i = FNext++;
    const auto* task = FTask;
    auto* errors = FErrors;
    lock.unlock();
    try {
      (*task)(i);
    } catch (...) {
      (*errors)[static_cast<size_t>(i)] = std::current_exception();
    }
    lock.lock();
    if (++FDone == FCount) FFinished.notify_all();
  }
}

void BlockWorkers::HelperLoop() {
  std::unique_lock<std::mutex> lock(FMutex);
  uint64_t seen = 0;
  for (;;) {
    FWake.wait(lock, [&] { return FStop || FJob != seen; });
    if (FStop) return;
    seen = FJob;
    Work(lock);
  }
}

}  // namespace pictavo
