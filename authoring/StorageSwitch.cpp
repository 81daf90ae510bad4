/*
 * Carries out a storage replacement in two halves that share one on-disk record. StorageSwitch
 * makes a work folder, and its Switch checks and flushes the new parts there, publishes the
 * encoded record, renames the parts into place one by one, and removes the record last.
 * FinishPendingSwitch decodes a record that outlived its run and compares the file identities in
 * it with what is on disk, then completes the renames, drops the copy, or raises and leaves
 * everything alone. Both halves rely on the same order: the record goes only after the work it
 * describes is done, so a repeated run reaches the same end.
 */
#include "authoring/StorageSwitch.h"

#include <optional>
#include <random>

#include "common/Error.h"
#include "storage/engine/Checksum.h"
#include "storage/files/Env.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/format/FileNames.h"

namespace pictavo::authoring {

namespace sf = switchfiles;

namespace {
constexpr char kSignature[8] = {'P', 'V', 'S', 'W', 'I', 'T', 'C', 'H'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixedPart = 16;  // signature, version, length
constexpr const char* kFolderPrefix = ".pictavo-";
constexpr const char* kKinds[] = {"compact-", "create-", "passwd-"};
constexpr const char* kOwnerFile = "owner";

// One part to move from the work folder to the storage's folder under the same name. Size and
// NewId recognise the new file wherever it is now; OldId recognises the file it replaces and is
// empty when the name was free.
struct Rename {
  std::string Name;
  int64_t Size = 0;
  std::string NewId;
  std::string OldId;
};
// An old part whose name no new part takes over, so no rename replaces it and it has to be removed
// by itself. Id guards that removal: a file with another identity under the name is kept.
struct Leftover {
  std::string Name;
  std::string Id;
};
struct Record {
  std::string Folder;
  std::vector<Rename> Renames;
  std::vector<Leftover> Leftovers;
};

// --- the record's bytes ---------------------------------------------------
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// The length takes two bytes, low byte first, so a text may have at most 65535 bytes. A text of
// 300 bytes starts with 0x2C 0x01.
void PutText(std::string& out, const std::string& text) {
  out.push_back(static_cast<char>(text.size() & 0xFF));
  out.push_back(static_cast<char>(text.size() >> 8));
  out += text;
}

// Builds the record in memory in exactly the order in which Decode reads it; a change to one needs
// the same change in the other and a new version number.
std::string Encode(const Record& r) {
  std::string out(kSignature, sizeof kSignature);
  PutU32(out, kVersion);
  PutU32(out, 0);  // the length, set below
  PutText(out, r.Folder);
  PutU32(out, static_cast<uint32_t>(r.Renames.size()));
  for (const Rename& n : r.Renames) {
    PutText(out, n.Name);
    PutU64(out, static_cast<uint64_t>(n.Size));
    PutText(out, n.NewId);
    PutText(out, n.OldId);
  }
  PutU32(out, static_cast<uint32_t>(r.Leftovers.size()));
  for (const Leftover& l : r.Leftovers) {
    PutText(out, l.Name);
    PutText(out, l.Id);
  }
  // The 4 added here are the checksum's own bytes, which are not yet in the buffer. The length is
  // patched in before the checksum is taken, so the checksum covers it too: 96 bytes so far give a
  // length of 100 and a checksum over bytes 0 to 95.
  const uint32_t length = static_cast<uint32_t>(out.size() + 4);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<char>(length >> (8 * i));
  PutU32(out, Crc16Arc(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// A bounded cursor over the record's bytes. It keeps a reference, so the string must outlive it,
// and FAt must not pass FEnd: the remaining size is an unsigned difference and would wrap to a
// huge number.
class Reader {
public:
  explicit Reader(const std::string& bytes, size_t end) : FBytes(bytes), FEnd(end) {}
  bool U32(uint32_t& v) {
    if (FEnd - FAt < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(FBytes[FAt + i])) << (8 * i);
    FAt += 4;
    return true;
  }
  // The low half comes first, as PutU64 writes it. When only the high half is missing, the low one
  // has already been consumed, so a caller has to give up after a failure.
  bool U64(uint64_t& v) {
    uint32_t low, high;
    if (!U32(low) || !U32(high)) return false;
    v = static_cast<uint64_t>(high) << 32 | low;
    return true;
  }
  bool Text(std::string& text) {
    if (FEnd - FAt < 2) return false;
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended. Bytes 0x2C 0x01 give
    // 0x2C + 0x100 = 300.
    const size_t n = static_cast<uint8_t>(FBytes[FAt]) | static_cast<size_t>(static_cast<uint8_t>(FBytes[FAt + 1])) << 8;
    FAt += 2;
    // Checked before anything is copied, so a length that points past the end fails instead of
    // yielding a shortened text.
    if (FEnd - FAt < n) return false;
    text.assign(FBytes, FAt, n);
    FAt += n;
    return true;
  }
  bool AtEnd() const { return FAt == FEnd; }
  // Does no check of its own: Decode compares the sizes first and skips only over bytes it knows
  // are there.
  void Skip(size_t n) { FAt += n; }

private:
  const std::string& FBytes;
  size_t FEnd;
  size_t FAt = 0;
};

// CutShort means that bytes are missing at the end and what is there gave no other objection;
// Damaged covers every other mismatch. The difference matters because only a record cut short may
// be discarded by FinishPendingSwitch.
enum class RecordState { Whole, CutShort, Damaged };

// A name read from the record must stay a name in its folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Tests the size, signature, version, length and checksum before it reads the body, so the lists
// are parsed only from bytes the checksum agrees with. r may be partly filled when the result is
// not Whole.
RecordState Decode(const std::string& bytes, Record& r) {
  // With less than the fixed part there is no length to compare, so even a file of 0 bytes counts
  // as cut short, before its signature is looked at.
  if (bytes.size() < kFixedPart) return RecordState::CutShort;
  if (bytes.compare(0, sizeof kSignature, kSignature, sizeof kSignature) != 0) return RecordState::Damaged;
  Reader head(bytes, kFixedPart);
  head.Skip(sizeof kSignature);
  uint32_t version = 0, length = 0;
  // The two results can be ignored: the size test above guarantees all 16 bytes, and 8 of them are
  // left after the signature.
  head.U32(version);
  head.U32(length);
  // The smallest length let through is 20, the fixed part and the checksum. The body reader ends
  // at length - 4 and starts at 16, so a smaller length would put its start behind its end.
  if (version != kVersion || length < kFixedPart + 4) return RecordState::Damaged;
  // With a recorded length of 200, a file of 150 bytes is cut short, while one of 201 is damaged,
  // since a write that stopped early cannot leave extra bytes.
  if (bytes.size() < length) return RecordState::CutShort;
  if (bytes.size() > length) return RecordState::Damaged;
  Reader tail(bytes, length);
  tail.Skip(length - 4);
  uint32_t crc = 0;
  tail.U32(crc);
  if (crc != Crc16Arc(bytes.data(), length - 4)) return RecordState::Damaged;
  Reader in(bytes, length - 4);
  in.Skip(kFixedPart);
  uint32_t count = 0;
  if (!in.Text(r.Folder) || !IsPlainName(r.Folder) || !in.U32(count)) return RecordState::Damaged;
  // Every entry takes at least 14 bytes: the count cannot exceed the record.
  if (count > length / 14) return RecordState::Damaged;
  for (uint32_t i = 0; i < count; ++i) {
    Rename n;
    uint64_t size = 0;
    // An empty NewId is refused because FinishPendingSwitch compares it with the identity found
    // under a name, and an absent file has an empty one: it would pass for an installed part.
    // OldId may be empty.
    if (!in.Text(n.Name) || !in.U64(size) || !in.Text(n.NewId) || !in.Text(n.OldId) || !IsPlainName(n.Name) ||
        n.NewId.empty())
      return RecordState::Damaged;
    n.Size = static_cast<int64_t>(size);
    r.Renames.push_back(std::move(n));
  }
  // A leftover takes at least 4 bytes, the lengths of two texts, which bounds this count as the 14
  // bound the first.
  if (!in.U32(count) || count > length / 4) return RecordState::Damaged;
  for (uint32_t i = 0; i < count; ++i) {
    Leftover l;
    if (!in.Text(l.Name) || !in.Text(l.Id) || !IsPlainName(l.Name)) return RecordState::Damaged;
    r.Leftovers.push_back(std::move(l));
  }
  // Bytes after the last entry mean that the counts and the body disagree. A record without
  // renames is refused too: FinishPendingSwitch would find no part missing and take the switch for
  // complete.
  return in.AtEnd() && !r.Renames.empty() ? RecordState::Whole : RecordState::Damaged;
}

// --- names -------------------------------------------------------------------
using sf::FolderOf;
using sf::Join;
using sf::RemoveTree;
std::string BaseName(const std::string& name) { return ExtractFileName(name); }

std::string Reason() {
  const std::string reason = sf::LastReason();
  return reason.empty() ? "unknown error" : reason;
}

// Closes a held file unless it was handed on.
class Held {
public:
  Held() = default;
  explicit Held(sf::Handle h) : FHandle(h) {}
  ~Held() { Close(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The source gives up the handle, so that it is closed once; a vector of Held moves its elements
  // when it grows.
  Held(Held&& other) noexcept : FHandle(other.FHandle) { other.FHandle = sf::kNone; }
  sf::Handle Get() const { return FHandle; }
  // Forgets the handle without closing it, for when something else has taken charge of it.
  void Release() { FHandle = sf::kNone; }
  void Close() {
    if (FHandle != sf::kNone) sf::Close(FHandle);
    FHandle = sf::kNone;
  }

private:
  sf::Handle FHandle = sf::kNone;
};

// Removes the record under its name (held: no other run can take it for a
// pending one meanwhile) and makes that durable.
bool RemoveRecord(Held& record, const std::string& name, const std::string& folder) {
  const bool removed = sf::RemoveHeld(record.Get(), name);
  // The handle is given up whether or not the removal worked, so record is empty afterwards and
  // its destructor does nothing.
  record.Release();
  return removed && sf::FlushFolder(folder);
}

struct Owner {
  std::string Storage;
  bool Empty = true;  // no owner file, or nothing written to it yet
};

// Reads the owner file line by line; a last line without a newline counts as well. A missing or
// unreadable file gives the same result as an empty one, and HoldsNothing relies on that.
Owner ReadOwner(const std::string& folder) {
  Owner owner;
  std::string text;
  if (!sf::ReadWhole(Join(folder, kOwnerFile), text)) return owner;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    owner.Empty = false;
    // The prefix is 8 characters long, blank included, so "storage photos" gives "photos". Lines
    // of other kinds only clear Empty.
    if (line.rfind("storage ", 0) == 0) owner.Storage = line.substr(8);
    at = end + 1;
  }
  return owner;
}

// Takes ".pictavo-compact-1a2b3c4d" but not ".pictavo-notes": the prefix alone is not enough,
// since folders that pass here may be removed.
bool IsWorkFolderName(const std::string& name) {
  if (name.rfind(kFolderPrefix, 0) != 0) return false;
  const std::string rest = name.substr(std::string(kFolderPrefix).size());
  for (const char* kind : kKinds)
    if (rest.rfind(kind, 0) == 0) return true;
  return false;
}

// Holds nothing but perhaps an owner file with nothing in it.
bool HoldsNothing(const std::string& folder) {
  std::vector<sf::FolderEntry> entries;
  // A folder that cannot be listed counts as holding something, so it is reported rather than
  // removed.
  if (!sf::ListFolder(folder, entries)) return false;
  for (const sf::FolderEntry& e : entries) {
    if (e.Name != kOwnerFile) return false;
    if (!ReadOwner(folder).Empty) return false;
  }
  return true;
}
}  // namespace

std::string SwitchRecordName(const std::string& store) { return store + ".pictavo-switch"; }

PendingSwitch FinishPendingSwitch(const std::string& store) {
  const std::string name = SwitchRecordName(store);
  // A cheap way out for the usual case without a record. The file can still vanish before it is
  // opened, which is why its presence is tested again below.
  if (sf::Size(name) < 0) return PendingSwitch::None;
  Held record(sf::OpenHeld(name, false));
  if (record.Get() == sf::kNone) {
    if (sf::LastWasInUse()) throw Exception(store + ": in use by another process (it is being switched to a new copy)");
    if (sf::Size(name) < 0) return PendingSwitch::None;  // finished meanwhile
    throw Exception(store + ": cannot read " + QuotedName(name) + ", the record of an unfinished switch: " + Reason());
  }
  // Another run may remove the record between the opening and the locking of it. The handle then
  // belongs to a file that no longer has the name, and acting on its contents would repeat a
  // finished switch.
  if (!sf::StillNamed(record.Get(), name)) return PendingSwitch::None;  // finished by another run meanwhile
  std::string bytes;
  if (!sf::ReadAll(record.Get(), bytes))
    throw Exception(store + ": cannot read " + QuotedName(name) + ", the record of an unfinished switch: " + Reason());
  const std::string folder = FolderOf(store);
  Record r;
  RecordState state = Decode(bytes, r);
  // Where a record is not written in place, it gets its name only when complete, so a short one
  // cannot come from a killed write and must not be discarded as harmless.
  if (state == RecordState::CutShort && !sf::RecordWrittenInPlace()) state = RecordState::Damaged;
  switch (state) {
    case RecordState::Whole: break;
    case RecordState::CutShort:
      // Written in place and cut short: the run was killed while writing it,
      // before the first rename. Its work folder is left to the next compact.
      if (!RemoveRecord(record, name, folder))
        throw Exception(store + ": cannot remove " + QuotedName(name) + ": " + Reason());
      return PendingSwitch::RolledBack;
    case RecordState::Damaged:
      throw Exception(store + ": " + QuotedName(name) +
                      ", the record of an unfinished switch to a new copy, is damaged; the storage is left as it is");
  }
  const std::string work = Join(folder, r.Folder);
  // Forward when every new part is still there, in the work folder or under
  // its name; back only when every old file is demonstrably still in place.
  // Files known by neither identity (copied, say) leave the record alone.
  size_t installed = 0;
  bool whole = true, untouched = true;
  std::string missing;
  // Only looks and changes nothing, so the direction is chosen from the state of all parts
  // together. Killed after the first of three renames: part one is at its target, the other two at
  // their source, so whole stays true, installed is 1 and untouched is false, and the switch goes
  // forward.
  for (const Rename& n : r.Renames) {
    const std::string source = Join(work, n.Name);
    const std::string now = sf::Identity(Join(folder, n.Name));
    // In the work folder the size has to match as well as the identity; a part already under its
    // final name is known by its identity alone.
    const bool atSource = sf::Identity(source) == n.NewId && sf::Size(source) == n.Size;
    const bool atTarget = now == n.NewId;
    if (atTarget) ++installed;
    // A name that was free when the record was written has an empty OldId, which equals the empty
    // identity of a file that is still absent.
    if (now != n.OldId) untouched = false;
    if (!atSource && !atTarget) {
      whole = false;
      if (missing.empty()) missing = source;
    }
  }
  if (whole) {
    for (const Rename& n : r.Renames) {
      const std::string target = Join(folder, n.Name);
      const std::string now = sf::Identity(target);
      // Parts that an earlier run installed are passed over, which makes it possible to repeat the
      // loop after another kill.
      if (now == n.NewId) continue;
      // Checked right before the rename, which would otherwise replace a file that is neither the
      // old part nor the new one.
      if (now != n.OldId)
        throw Exception(store + ": " + QuotedName(target) + " changed since " + QuotedName(name) +
                        " was written; the unfinished switch it records is left as it is");
      if (!sf::Rename(Join(work, n.Name), target) || !sf::FlushFolder(folder))
        throw Exception(store + ": cannot finish the switch to its new copy: " + QuotedName(target) + ": " + Reason());
    }
    for (const Leftover& l : r.Leftovers) {
      const std::string old = Join(folder, l.Name);
      // A leftover that cannot be removed does not stop the finish; the new storage does not
      // depend on it.
      if (!l.Id.empty() && sf::Identity(old) == l.Id) sf::Remove(old);
    }
    sf::FlushFolder(folder);
    // The folder goes before the record. If the run is killed between the two, the next one finds
    // every part under its final name, renames nothing and repeats only the cleanup.
    RemoveTree(work);
    if (!RemoveRecord(record, name, folder))
      throw Exception(store + ": cannot remove " + QuotedName(name) + ": " + Reason());
    return PendingSwitch::Finished;
  }
  // Neither direction is open here: an old file has already been replaced, and a new part is gone.
  if (installed > 0)
    throw Exception(store + ": a switch to a new copy stopped half way and the copy is no longer whole (" +
                    QuotedName(missing) + " is missing): " + QuotedName(name) + " lists the parts");
  if (!untouched)
    throw Exception(store + ": an interrupted switch to a new copy left " + QuotedName(name) +
                    ", and the files it names are no longer the ones it was written for (moved or copied?); the "
                    "storage is left as it is");
  // Nothing was renamed: the old storage is whole, the copy is of no use.
  RemoveTree(work);
  // Again the record goes last: killed before this, the next run finds the copy missing and the
  // old files untouched, and rolls back once more.
  if (!RemoveRecord(record, name, folder))
    throw Exception(store + ": cannot remove " + QuotedName(name) + ": " + Reason());
  return PendingSwitch::RolledBack;
}

std::vector<std::string> ClearLeftoverFolders(const std::string& store) {
  std::vector<std::string> others;
  if (sf::Size(SwitchRecordName(store)) >= 0) return others;  // its folder is still needed
  const std::string folder = FolderOf(store);
  const std::string mine = BaseName(store);
  std::vector<sf::FolderEntry> entries;
  sf::ListFolder(folder, entries);  // what could be read of it
  for (const sf::FolderEntry& e : entries) {
    if (!e.IsFolder || !IsWorkFolderName(e.Name)) continue;
    const std::string f = Join(folder, e.Name);
    const Owner owner = ReadOwner(f);
    // Owner files carry the storage's name without its folder, which is enough because the work
    // folders looked at lie in that same folder.
    if (owner.Storage == mine || HoldsNothing(f))
      RemoveTree(f);
    else
      others.push_back(e.Name);
  }
  return others;
}

// Tries the file as a chain of parts first and falls back to the single file. On success exactly
// one of FContainer and FFile is set, and FParts names what is held.
StorageFilesLock::StorageFilesLock(const std::string& store) {
  Env& env = Env::Default();
  // The error state lives in the shared Env, so an older failure must not be taken for one of this
  // attempt.
  env.ClearFileError();
  // An exception here only means that the file cannot be opened as a storage; the attempt below
  // decides whether it can be held at all.
  try {
    FContainer = std::make_unique<TSFSHugeFile>(store, true, true, false, -1, env);
    if (!FContainer->Open(false, true) || FContainer->PartCount() == 0) FContainer.reset();
  } catch (const std::exception&) {
    FContainer.reset();
  }
  // Kept now, because the second attempt may change the error; it serves as the message when that
  // attempt gives no reason itself.
  const std::string reason = env.LastFileError();
  if (FContainer && env.LastFileWasInUse()) {
    // A part another process holds: the storage is not ours to replace. (A
    // part that is missing is no reason to keep a storage.)
    FContainer.reset();
    throw Exception(store + ": " + reason);
  }
  if (FContainer) {
    for (size_t i = 0; i < FContainer->PartCount(); ++i) FParts.push_back(FContainer->Part(i).FileName());
    return;
  }
  // No storage: the one file, held as a part file would be.
  FFile = env.NewPartFile(store, true, true, false);
  if (!FFile->Open(false)) {
    FFile.reset();
    const std::string why = env.LastFileError();
    throw Exception(store + ": " + (why.empty() ? reason : why));
  }
  FParts.push_back(store);
}

StorageFilesLock::~StorageFilesLock() { Release(); }

// May be called early and again by the destructor, since resetting an empty pointer does nothing.
// FParts stays filled, so Parts() still gives the names afterwards.
void StorageFilesLock::Release() {
  FContainer.reset();
  FFile.reset();
}

std::vector<std::string> PartFilesOf(const std::string& store) {
  TSFSHugeFile container(store, true, false, false, -1, Env::Default());
  if (!container.Open(false, false)) throw Exception(store + ": cannot open the new storage's parts");
  std::vector<std::string> parts;
  for (size_t i = 0; i < container.PartCount(); ++i) parts.push_back(container.Part(i).FileName());
  return parts;
}

StorageSwitch::StorageSwitch(const std::string& store, const std::string& kind,
                             const std::vector<std::string>& oldParts)
    : FStore(store) {
  const std::string folder = FolderOf(store);
  std::random_device random;
  // Tries another random suffix only when the folder already existed; any other failure raises at
  // once, as a new name would not help.
  for (int attempt = 0; attempt < 100 && FFolder.empty(); ++attempt) {
    // Eight hexadecimal digits and the closing zero.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const std::string path = Join(folder, kFolderPrefix + kind + "-" + suffix);
    bool existed = false;
    if (sf::MakeFolder(path, existed)) {
      FFolder = path;
    } else if (!existed) {
      throw Exception(store + ": cannot make a folder for the new copy beside it: " + sf::LastReason());
    }
  }
  if (FFolder.empty()) throw Exception(store + ": cannot make a folder for the new copy beside it");
  // What tells a later run whose folder this was, should this one be killed.
  bool written = sf::WriteWhole(Join(FFolder, kOwnerFile), "storage " + BaseName(store) + "\nprocess " +
                                                               std::to_string(sf::ProcessId()) + "\n");
  const std::string base = BaseName(store);
  std::vector<std::string> oldNames;
  for (const std::string& p : oldParts) oldNames.push_back(BaseName(p));
  std::vector<sf::FolderEntry> entries;
  sf::ListFolder(folder, entries);  // what could be read of it
  for (const sf::FolderEntry& e : entries) {
    const std::string& name = e.Name;
    // For a store "photos", "photos2" passes, while "photos" itself is too short and "photos.txt"
    // has characters other than digits after the base. After a failed write the remaining entries
    // are skipped and the error is raised below.
    if (!written || name.size() <= base.size() || name.compare(0, base.size(), base) != 0 ||
        name.find_first_not_of("0123456789", base.size()) != std::string::npos)
      continue;
    // Names of old parts get no placeholder: the new storage is meant to take them over.
    bool old = false;
    for (const std::string& o : oldNames) old = old || o == name;
    if (!old) written = sf::WriteWhole(Join(FFolder, name), "");
  }
  if (!written) {
    // A constructor that throws gets no destructor call, so the folder has to be removed here.
    RemoveTree(FFolder);
    throw Exception(store + ": cannot write in the folder for the new copy beside it");
  }
}

StorageSwitch::~StorageSwitch() {
  if (!FKeep) RemoveTree(FFolder);
}

std::string StorageSwitch::NewStorageName() const { return Join(FFolder, BaseName(FStore)); }

// Everything up to the publishing of the record only reads the storage's folder, so a failure
// there needs no undoing: FKeep is still false and the destructor removes the copy.
std::vector<std::string> StorageSwitch::Switch(const std::vector<std::string>& oldParts,
                                              const std::vector<std::string>& newParts,
                                              const std::function<void()>& releaseOld) {
  const std::string folder = FolderOf(FStore);
  const std::string recordName = SwitchRecordName(FStore);
  if (newParts.empty()) throw Exception(FStore + ": the new storage has no parts");
  std::vector<std::string> oldNames;
  for (const std::string& p : oldParts) oldNames.push_back(BaseName(p));
  auto isOld = [&](const std::string& n) {
    for (const std::string& o : oldNames)
      if (o == n) return true;
    return false;
  };

  // The new parts' names must be free in the storage's folder or be the old
  // storage's own: a file of someone else's is never replaced.
  Record r;
  r.Folder = BaseName(FFolder);
  for (const std::string& p : newParts) {
    Rename n;
    n.Name = BaseName(p);
    const std::string target = Join(folder, n.Name);
    n.OldId = sf::Identity(target);
    if (!n.OldId.empty() && !isOld(n.Name))
      throw Exception(FStore + ": " + QuotedName(target) +
                      " stands where a part of the new storage goes and is no part of the storage; it was left as it "
                      "was");
    r.Renames.push_back(std::move(n));
  }
  // With old parts photos, photos2 and photos3 and new parts photos and photos2, only photos3
  // becomes a leftover.
  for (const std::string& o : oldNames) {
    bool replaced = false;
    for (const Rename& n : r.Renames) replaced = replaced || n.Name == o;
    if (!replaced) r.Leftovers.push_back({o, sf::Identity(Join(folder, o))});
  }

  // The new parts are held from here on (where a held file can be renamed),
  // and made durable before any record names them.
  std::vector<Held> held;
  // Renames was filled from newParts in the same order, so one index serves both.
  for (size_t i = 0; i < newParts.size(); ++i) {
    Held h(sf::OpenHeld(newParts[i], true));
    if (h.Get() == sf::kNone || !sf::Flush(h.Get()))
      throw Exception(FStore + ": cannot flush the new copy " + QuotedName(newParts[i]) + ": " + Reason());
    r.Renames[i].Size = sf::Size(newParts[i]);
    r.Renames[i].NewId = sf::Identity(newParts[i]);
    held.push_back(std::move(h));
  }
  if (!sf::FlushFolder(FFolder)) throw Exception(FStore + ": cannot flush the folder of the new copy: " + Reason());
#ifdef _WIN32
  held.clear();  // an open file cannot be renamed here
#endif

  Held record(sf::PublishHeld(Join(FFolder, "record"), recordName, Encode(r)));
  if (record.Get() == sf::kNone)
    throw Exception(FStore + ": cannot write " + QuotedName(recordName) + ": " + Reason() + "; it was left as it was");
  // Set as soon as the record exists: from here on it names the work folder, and a destructor that
  // removed the folder would take away the parts a later run needs.
  FKeep = true;
  if (!sf::FlushFolder(folder)) {
    const std::string why = Reason();
    // The folder may go only if the record is really gone; otherwise both stay for
    // FinishPendingSwitch.
    if (RemoveRecord(record, recordName, folder)) FKeep = false;
    throw Exception(FStore + ": cannot flush its folder: " + why + "; it was left as it was");
  }
#ifdef _WIN32
  releaseOld();
#endif
  size_t done = 0;
  for (const Rename& n : r.Renames) {
    const std::string target = Join(folder, n.Name);
    if (!sf::Rename(Join(FFolder, n.Name), target)) {
      const std::string why = Reason();
      // Going back is possible only before the first rename has succeeded. After that, or when the
      // record cannot be removed, record and folder stay so that the switch can be finished later.
      if (done == 0 && RemoveRecord(record, recordName, folder)) {
        FKeep = false;
        throw Exception(FStore + ": cannot replace it by its new copy: " + why + "; it was left as it was");
      }
      throw Exception(FStore + ": the switch to its new copy stopped at " + QuotedName(target) + ": " + why +
                      "; the next pictavo command on it finishes the switch (" + QuotedName(recordName) +
                      " records it)");
    }
    ++done;
    // Flushed after each rename, not once at the end, so that the renames become durable in the
    // order of the record.
    if (!sf::FlushFolder(folder))
      throw Exception(FStore + ": cannot flush its folder after replacing " + QuotedName(target) + ": " + Reason() +
                      "; the next pictavo command on it finishes the switch (" + QuotedName(recordName) +
                      " records it)");
  }
  std::vector<std::string> kept;
  for (const Leftover& l : r.Leftovers) {
    const std::string old = Join(folder, l.Name);
    // A file whose identity has changed is neither removed nor reported, because it is no longer
    // the old part.
    if (!l.Id.empty() && sf::Identity(old) == l.Id && !sf::Remove(old)) kept.push_back(old + ": " + Reason());
  }
  // The folder is flushed before the record is removed, so that the record cannot vanish from disk
  // while a rename or removal it covers is still unwritten.
  if (!sf::FlushFolder(folder) || !RemoveRecord(record, recordName, folder))
    throw Exception(FStore + ": replaced by its new copy, but " + QuotedName(recordName) +
                    " could not be removed: " + Reason() + "; the next pictavo command on it removes it");
  FKeep = false;
  held.clear();
#ifndef _WIN32
  // Comes after the record is gone, so that the old storage's lock covers the whole switch.
  releaseOld();
#endif
  return kept;
}

}  // namespace pictavo::authoring
