// How a long authoring job (adding, extracting, deleting) tells its front
// end how far it has come, and learns that it is to stop. The job calls
// these from the thread that runs it; a front end that shows them on
// another thread keeps its own copies thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo::authoring {

class Progress {
public:
  virtual ~Progress() = default;
  // The whole job's amount (bytes or entries, as the job says), once known.
  virtual void Total(int64_t) {}
  // The item now being worked on, by its stored path.
  virtual void Current(const std::string&) {}
  // A new file begins; FileBytes then counts its bytes done so far.
  virtual void StartFile() {}
  virtual void FileBytes(int64_t) {}
  // A share of the total is done.
  virtual void Advance(int64_t) {}
  // Polled between steps: true ends the job there, leaving every item
  // either whole or as it was.
  virtual bool Cancelled() { return false; }
};

}  // namespace pictavo::authoring
