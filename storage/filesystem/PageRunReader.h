// Reads the page runs that one stored-file read covers into the caller's
// buffer. Alone it reads and opens (checks, deciphers) one run after the
// other. Given a task runner every task takes the next run, transfers it while
// holding the file (one transfer at a time, in order) and opens it after, so
// the checksums and the cipher of one run run beside the transfer of the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {

class TPageFileManager;
struct PageKind;
struct PageRunImage;

// Runs task(0) .. task(count - 1), side by side where it can, and returns
// when all are done. Threads is how many run at once (1: one after another).
struct TTaskRunner {
  int Threads = 1;
  std::function<void(int count, const std::function<void(int)>& task)> Run;
};

struct PageRun {
  int32_t FirstPageNo;
  int32_t Count;
  int32_t Skip;    // bytes of the first page's data area left out
  int32_t Length;  // bytes delivered from the run
  int32_t At;      // where they go in the caller's buffer
};

// Delivers the runs in order to out and returns the bytes delivered: all of
// them, or those up to the first page that could not be read or opened (its
// page code in error). images keeps the transfer buffers (one per task) from
// call to call. Every page must be of kind (PageFileManager.h).
// A failing transfer raises as ReadRunImage does, after every task ended.
int32_t ReadPageRuns(TPageFileManager& pages, const std::vector<PageRun>& runs, uint8_t* out,
                     const std::string& key, const PageKind& kind, const TTaskRunner* runner,
                     std::vector<PageRunImage>& images, int32_t& error);

}  // namespace pictavo
