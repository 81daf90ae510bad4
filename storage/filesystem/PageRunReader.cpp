#include "storage/filesystem/PageRunReader.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "storage/engine/pages/PageFileManager.h"

namespace pictavo {

namespace {

int32_t ReadOneByOne(TPageFileManager& pages, const std::vector<PageRun>& runs, uint8_t* out,
                     const std::string& key, const PageKind& kind, int32_t& error) {
  int32_t done = 0;
  for (const PageRun& run : runs) {
    const int32_t got = pages.ReadPageRun(run.FirstPageNo, run.Count, run.Skip, run.Length, out + run.At, key, &kind);
    done += got;
    if (got < run.Length) {
      error = pages.LastError;
      break;
    }
  }
  return done;
}

// Every task takes the next run, transfers it into an image of its own and
// opens it there: the transfers run side by side (they leave the file's
// position alone), and a run is checked by the processor whose cache its
// transfer just filled. Outcomes are those of reading the runs in order: the
// first run that fails or comes short decides, whatever runs after it did.
class RunPipeline {
public:
  RunPipeline(TPageFileManager& pages, const std::vector<PageRun>& runs, uint8_t* out, const std::string& key,
              const PageKind& kind, std::vector<PageRunImage>& images)
      : FPages(pages), FRuns(runs), FOut(out), FKey(key), FKind(kind), FImages(images), FDone(runs.size(), 0),
        FErrors(runs.size(), 0) {}

  void Task(int t) {
    PageRunImage& image = FImages[static_cast<size_t>(t)];
    const int32_t pageSize = FPages.Header.PageSize();
    for (;;) {
      size_t k = 0;
      {
        std::lock_guard<std::mutex> lock(FTurn);
        if (FEnded || FNext == FRuns.size()) return;
        k = FNext++;
      }
      const PageRun& run = FRuns[k];
      try {
        FPages.ReadRunImage(run.FirstPageNo, run.Count, image, true);
      } catch (...) {
        std::lock_guard<std::mutex> lock(FTurn);
        if (!FFailure || k < FFailureRun) {
          FFailure = std::current_exception();
          FFailureRun = k;
        }
        FEnded = true;
        return;
      }
      // A run that comes short ends the reading: the runs after it are not
      // delivered anyway.
      if (image.Got < run.Count * pageSize) {
        std::lock_guard<std::mutex> lock(FTurn);
        FEnded = true;
      }
      FDone[k] = FPages.OpenRunImage(image, run.Skip, run.Length, FOut + run.At, FKey, FErrors[k], nullptr, &FKind);
    }
  }

  // Runs are taken in order, so every run before one that ended the reading
  // was finished by its task.
  int32_t Result(int32_t& error) const {
    int32_t done = 0;
    error = 0;
    for (size_t k = 0; k < FRuns.size(); ++k) {
      if (FFailure && k == FFailureRun) std::rethrow_exception(FFailure);
      done += FDone[k];
      if (FDone[k] < FRuns[k].Length) {
        error = FErrors[k];
        break;
      }
    }
    return done;
  }

private:
  TPageFileManager& FPages;
  const std::vector<PageRun>& FRuns;
  uint8_t* FOut;
  const std::string& FKey;
  const PageKind& FKind;
  std::vector<PageRunImage>& FImages;  // one per task
  std::vector<int32_t> FDone;
  std::vector<int32_t> FErrors;
  std::mutex FTurn;  // guards the fields below
  size_t FNext = 0;
  bool FEnded = false;
  std::exception_ptr FFailure;
  size_t FFailureRun = 0;
};

}  // namespace

int32_t ReadPageRuns(TPageFileManager& pages, const std::vector<PageRun>& runs, uint8_t* out,
                     const std::string& key, const PageKind& kind, const TTaskRunner* runner,
                     std::vector<PageRunImage>& images, int32_t& error) {
  error = 0;
  if (runner == nullptr || runner->Threads < 2 || runs.size() < 2)
    return ReadOneByOne(pages, runs, out, key, kind, error);
  const int tasks = static_cast<int>(std::min<size_t>(static_cast<size_t>(runner->Threads), runs.size()));
  if (images.size() < static_cast<size_t>(tasks)) images.resize(static_cast<size_t>(tasks));
  RunPipeline pipeline(pages, runs, out, key, kind, images);
  runner->Run(tasks, [&pipeline](int t) { pipeline.Task(t); });
  return pipeline.Result(error);
}

}  // namespace pictavo
