// Part files that fail as disks and processes do, handed to a storage
// through a TestEnv's Parts:
// - FaultyFile fails at a chosen call, for the fault loops. Calls are counted
//   over every part file of every storage object a workload opens. A plan
//   either fails the one call (a failed write: the operation goes on with
//   what it gets back) or, with crash set, that call and every one after it
//   (a process killed there: nothing it would do afterwards, clean-up
//   included, reaches the disk). FaultyParts(plan) makes every part one.
// - FullVolumeFile is a disk file on a volume that holds a given number of
//   bytes.
// - UnflushableFile is a disk file whose flush fails.
// Each wraps a real disk file and changes only the calls it fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/Error.h"
#include "storage/files/SFSFileCtrl.h"
#include "tests/support/TestEnv.h"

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

// A disk file whose calls a subclass may fail: every call goes to the real
// file unless overridden.
class WrappedDiskFile : public TSFSAbstractFile {
public:
  WrappedDiskFile(const std::string& name, bool readOnly, bool exclusive)
      : TSFSAbstractFile(name, readOnly, exclusive), FInner(name, readOnly, exclusive) {}

  void SetSize(int64_t size) override { FInner.SetSize(size); }
  void Close() override { FInner.Close(); }
  void Flush() override { FInner.Flush(); }
  bool Open(bool create) override { return FInner.Open(create); }
  int32_t Read(void* buffer, int32_t count) override { return FInner.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return FInner.Write(buffer, count); }
  int64_t Seek(int64_t offset, uint16_t origin) override { return FInner.Seek(offset, origin); }

protected:
  TSFSDiskFile FInner;
};

class FaultyFile : public WrappedDiskFile {
public:
  FaultyFile(const std::string& name, bool readOnly, bool exclusive, FaultPlan& plan)
      : WrappedDiskFile(name, readOnly, exclusive), FPlan(plan) {}

  void SetSize(int64_t size) override {
    if (FPlan.Hit("size change", true)) throw Exception("TSFSDiskFile.SetSize - Injected fault.");
    FInner.SetSize(size);
  }
  int32_t Read(void* buffer, int32_t count) override {
    return FPlan.Hit("read", false) ? -1 : FInner.Read(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    return FPlan.Hit("write", true) ? -1 : FInner.Write(buffer, count);
  }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    return FPlan.Hit("seek", false) ? -1 : FInner.Seek(offset, origin);
  }
  void Flush() override {
    if (FPlan.flushes && FPlan.Hit("flush", true)) throw Exception("TSFSDiskFile.Flush - Injected fault.");
    FInner.Flush();
  }

private:
  FaultPlan& FPlan;
};

// Every part file a FaultyFile of the one plan.
inline TestEnv::PartMaker FaultyParts(FaultPlan& plan) {
  return [&plan](const std::string& name, bool readOnly, bool exclusive, bool) {
    return std::unique_ptr<TSFSAbstractFile>(new FaultyFile(name, readOnly, exclusive, plan));
  };
}

// A volume that holds `limit` bytes: writes that would end past it fail, as
// on a full disk; growing the file's length succeeds, as it does for a
// sparse file.
class FullVolumeFile : public WrappedDiskFile {
public:
  FullVolumeFile(const std::string& name, bool readOnly, bool exclusive, int64_t limit)
      : WrappedDiskFile(name, readOnly, exclusive), FLimit(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int64_t at = FInner.Seek(0, 1);
    if (at + count > FLimit) return at >= FLimit ? -1 : FInner.Write(buffer, static_cast<int32_t>(FLimit - at));
    return FInner.Write(buffer, count);
  }

private:
  int64_t FLimit;
};

// A disk part file whose flush fails as a full or failing disk makes it
// fail; flushes counts the attempts.
class UnflushableFile : public TSFSDiskFile {
public:
  UnflushableFile(std::string name, bool readOnly, bool exclusive, int& flushes)
      : TSFSDiskFile(std::move(name), readOnly, exclusive), FFlushes(flushes) {}
  void Flush() override {
    ++FFlushes;
    throw Exception("TSFSDiskFile.Flush - can not flush " + QuotedName(FileName()) + ": Input/output error");
  }

private:
  int& FFlushes;
};

}  // namespace pictavo::test
