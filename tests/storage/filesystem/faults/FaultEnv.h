// Part files that fail at a chosen call, for the fault loops. Calls are
// counted over every part file of every storage object a workload opens.
// A plan either fails the one call (a failed write: the operation goes on
// with what it gets back) or, with crash set, that call and every one after
// it (a process killed there: nothing it would do afterwards, clean-up
// included, reaches the disk).
#pragma once

#include <string>

#include "common/Error.h"
#include "storage/files/SFSFileCtrl.h"

namespace pictavo::test {

// Called when a fault fires: a place for a debugger's breakpoint.
[[gnu::noinline]] inline void FaultFired(const char* what) { asm volatile("" ::"r"(what)); }

struct FaultPlan {
  int64_t calls = 0;
  int64_t failAt = -1;      // -1: no fault
  bool crash = false;       // every call from the fault on fails, as if the process had died there
  bool writesOnly = false;  // only writes and size changes are counted and may fail first
  bool flushes = false;     // flushes are counted (as writes) and may fail too
  bool fired = false;
  std::string kind;

  bool Hit(const char* what, bool writes) {
    if (failAt < 0) return false;
    if (crash && fired) return true;
    if (writesOnly && !writes) return false;
    if (++calls != failAt) return false;
    fired = true;
    kind = what;
    FaultFired(what);
    return true;
  }
};

class FaultyFile : public TSFSAbstractFile {
public:
  FaultyFile(const std::string& name, bool readOnly, bool exclusive, FaultPlan& plan)
      : TSFSAbstractFile(name, readOnly, exclusive), FInner(name, readOnly, exclusive), FPlan(plan) {}

  void SetSize(int64_t size) override {
    if (FPlan.Hit("size change", true)) throw Exception("TSFSDiskFile.SetSize - Injected fault.");
    FInner.SetSize(size);
  }
  void Close() override { FInner.Close(); }
  void Flush() override {
    if (FPlan.flushes && FPlan.Hit("flush", true)) throw Exception("TSFSDiskFile.Flush - Injected fault.");
    FInner.Flush();
  }
  bool Open(bool create) override { return FInner.Open(create); }
  int32_t Read(void* buffer, int32_t count) override {
    return FPlan.Hit("read", false) ? -1 : FInner.Read(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    return FPlan.Hit("write", true) ? -1 : FInner.Write(buffer, count);
  }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    return FPlan.Hit("seek", false) ? -1 : FInner.Seek(offset, origin);
  }

private:
  TSFSDiskFile FInner;
  FaultPlan& FPlan;
};

}  // namespace pictavo::test
