// Refreshing a storage from a host folder that was added to it before: only
// the files that are new or changed are written, the unchanged ones are left
// alone (a refresh that finds nothing to do writes nothing at all), and, when
// asked, the stored files and folders that the host folder no longer has are
// removed.
//
// A stored file is unchanged when its size and its last write time are the
// host file's. The stored time is the FILETIME (UTC, 100-ns units) that the
// add took from the host file itself (FileAdder), so both sides are UTC in
// the same units and are compared for equality: no time zone or daylight
// saving rule enters, and a host file system with coarser times (FAT's two
// seconds) gives the same coarse value every time it is asked. A stored file
// whose time came from elsewhere (standard input, which gets the time it was
// added, or a host file read on a volume that stores local time, after a
// change of daylight saving) differs and is replaced once, by the same bytes.
//
// The size compared is the file's own (its original size when it is stored
// compressed), which the stored file's header holds: opening it is a read,
// and on a storage opened for writing an open also writes the entry's access
// time. So a front end that wants no write when nothing changed plans on the
// storage opened for reading only, and plans again (with the sizes it learned
// in a SizeMemo) on the storage opened for writing only when there is work.
//
// A changed file is written as add writes it (FileAdder: under a name of its
// own, taking the stored name only when whole), and what cannot be read, or
// changes while it is read, is named and left out while the others go on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "authoring/Failure.h"
#include "authoring/FileAdder.h"
#include "authoring/Progress.h"
#include "storage/filesystem/SingleFileSystem.h"

namespace pictavo::authoring {

enum class UpdateAction {
  Add,        // no stored file of that name: added
  Replace,    // the stored file differs (size or time), or cannot be read: written again
  Unchanged,  // same size and time: left alone
  NewFolder,  // a host folder the storage does not have: made
  Folder,     // a host folder the storage has: its time follows when anything is written
  Remove,     // a stored entry (a folder with what it holds) the host folder no longer has
  Keep,       // the same, kept: removal was not asked for
  Skip,       // an input the front end has named and left out (a refused name, the storage itself)
};

struct UpdateStep {
  UpdateAction Action = UpdateAction::Add;
  AddItem Item;              // the host file or folder and its stored name; Remove and Keep: the stored path only
  int64_t Entries = 1;       // Remove and Keep: the entries it stands for (a folder's with what it holds)
};

struct UpdatePlan {
  std::vector<UpdateStep> Steps;  // the host tree's order, removals last
  int64_t Count(UpdateAction action) const;
  // Something to write: a file to add or replace, a folder to make, an entry
  // to remove.
  bool HasWork() const;
  // The bytes of the files to add or replace, as planned.
  int64_t Bytes() const;
};

// What a stored file's size was found to be, by its entry and the record
// that shows it did not change since: a second plan on the same storage
// opens only the files that changed in between.
class SizeMemo {
public:
  std::optional<std::optional<int64_t>> Find(const EntryDetails& e) const;
  void Keep(const EntryDetails& e, std::optional<int64_t> size);

private:
  struct Seen {
    uint64_t WriteTime = 0, CreationTime = 0;
    int64_t StoredSize = 0;
    std::optional<int64_t> Size;
  };
  std::map<int32_t, Seen> FSeen;
};

struct UpdateOptions {
  bool DeleteMissing = false;
  // The password of stored files that have their own: their size is read
  // with it (a file it does not open is compared by its time alone).
  std::string FilePassword;
  // An input left out by the front end (the storage itself or one of its
  // parts): a Skip step, and what it stands for is not taken for missing.
  std::function<bool(const AddItem&)> LeaveOut;
};

// items: the host tree as PlanTree (and the front end's own inputs) gives
// it, folders before what they hold; a folder item with HostFile empty was
// not read whole, so nothing below it is taken for missing. Removal looks
// only into folders of items, so a single file given refreshes that file
// alone.
UpdatePlan PlanUpdate(TSingleFileSystem& fs, const std::vector<AddItem>& items, const UpdateOptions& options,
                      SizeMemo* memo = nullptr);

struct UpdateReport {
  int64_t Added = 0, Replaced = 0, Unchanged = 0, Removed = 0, Kept = 0, Failed = 0;
  bool Cancelled = false;
};

// The progress of a refresh, with each step's outcome as it ends: failure
// is the step's own failure (the others went on), null when it was done.
class UpdateProgress : public Progress {
public:
  virtual void Finished(const UpdateStep&, const Failure*) {}
};

// Carries the plan out with adder (whose progress should be the same
// progress), taking packed files from files when given (PackAhead over
// UpdateFiles(plan)). A failure of one input (OnlyThisInput) is told and
// counted, and the next step follows; a failure of the storage itself is
// raised. A cancel ends it between two steps or inside a file (undone).
UpdateReport RunUpdate(TSingleFileSystem& fs, const UpdatePlan& plan, FileAdder& adder, UpdateProgress& progress,
                       const std::function<PackAhead::File(size_t step)>& files = {});

// The host files PackAhead is to read for the plan, one per step ("" for
// the steps that read none).
std::vector<std::string> UpdateFiles(const UpdatePlan& plan);

}  // namespace pictavo::authoring
