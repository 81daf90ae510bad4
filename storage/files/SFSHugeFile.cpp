// Invariants of an open TSFSHugeFile:
// - FParts holds the part files in chain order; every part but the last is
//   MaxPartSize bytes long (S + 280 + data in the first);
// - FSize is the logical size, FPosition the logical position; a part exists
//   for every logical byte below FSize;
// - FPartDataSize = FMaxPartSize - 280 >= 100, so the position mapping never
//   divides by zero, also for a damaged first part header.
#include "storage/files/SFSHugeFile.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/Error.h"
#include "storage/files/PlatformFile.h"
#include "storage/format/FileNames.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

namespace {
// Bytes read per step while looking for the storage inside its host file.
constexpr int32_t kScanChunk = 65535;

// True when the file holds the signature (without its terminator) at pos.
template <size_t N>
bool SignatureAt(TSFSAbstractFile& file, int64_t pos, const char (&signature)[N]) {
  // N counts the literal's terminator, hence N - 1. The file position is left after the bytes
  // read, so a caller that needs the old one must restore it.
  uint8_t got[N - 1];
  file.SetPosition(pos);
  return file.Read(got, static_cast<int32_t>(sizeof got)) == static_cast<int32_t>(sizeof got) &&
         std::memcmp(got, signature, sizeof got) == 0;
}

// A part name read from disk is a plain file name in the directory of the first
// part; anything that would lead elsewhere breaks the chain.
bool IsPlainPartName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}
}  // namespace

int64_t GetVolumeMaxFileSize(const std::string& fileName) {
  return platform::GetVolumeMaxFileSize(fileName);
}

// ---- TSFSHugeFile ----

TSFSHugeFile::TSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory,
                           int64_t maxPartSize, Env& env)
    : FFileName(std::move(fileName)), FExclusive(exclusive), FReadOnly(readOnly), FInMemory(inMemory), FEnv(env) {
  // -1 asks for the largest file the volume can hold; when that is unknown, 2 GB less one byte is
  // used. For an existing file, OpenParts later replaces this value with the one in the first
  // header.
  if (maxPartSize == -1) {
    FMaxPartSize = GetVolumeMaxFileSize(FFileName);
    if (FMaxPartSize <= 0) FMaxPartSize = 2147483647LL;
  } else {
    FMaxPartSize = maxPartSize;
  }
  FPartDataSize = FMaxPartSize - kPartHeaderSize;
  if (FMaxPartSize < kMinPartSize)
    throw Exception("File part size is too small. Minimal part size is " + std::to_string(kMinPartSize));
}

TSFSHugeFile::~TSFSHugeFile() {
  // Close keeps the parts of an in-memory file, so the flag is dropped to make it release them
  // here too.
  FInMemory = false;
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<TSFSAbstractFile> TSFSHugeFile::MakePart(const std::string& name) {
  return FEnv.NewPartFile(name, FReadOnly, FExclusive, FInMemory);
}

// The start offset S takes room from the first part only. With parts of 1000 bytes (720 of data)
// and S = 50, the first part holds 670 data bytes: position 669 shifts to 719 and is part 0,
// offset 669, while 670 shifts to 720 and is part 1, offset 0.
TSFSHugeFile::Location TSFSHugeFile::LocatePosition(int64_t position) const {
  int64_t shifted = position + FStartOffset;
  int64_t part = shifted / FPartDataSize;
  int64_t offset = part == 0 ? position : shifted % FPartDataSize;
  return {part, offset};
}

int64_t TSFSHugeFile::PartIndexAt(int64_t position) const {
  if (position <= 0 || FPartDataSize <= 0) return 0;
  if (position > INT64_MAX - FStartOffset) return INT64_MAX / FPartDataSize;
  return LocatePosition(position).part;
}

// In the same example part 0, offset 669 is file byte 669 + 280 + 50 = 999, the last of the part,
// and part 1, offset 0 is byte 280.
int64_t TSFSHugeFile::FileByte(const Location& at) const {
  return at.offset + kPartHeaderSize + (at.part == 0 ? FStartOffset : 0);
}

// Data bytes left in the part from this offset on: 720 - 669 - 50 = 1 at the last byte of the
// first part, 720 at the start of the second.
int64_t TSFSHugeFile::Room(const Location& at) const {
  return FPartDataSize - at.offset - (at.part == 0 ? FStartOffset : 0);
}

bool TSFSHugeFile::Open(bool create, bool lenient) { return InternalOpen(FFileName, create, lenient); }

bool TSFSHugeFile::InternalOpen(const std::string& fileName, bool create, bool lenient) {
  if (FIsOpen) throw Exception("TSFSHugeFile.InternalOpen", "File is already open.", ErrorKind::Damaged);
  bool result;
  if (FInMemory && !FParts.empty() && !create) {
    result = true;  // the kept in-memory contents
  } else {
    if (!FParts.empty()) throw Exception("TSFSHugeFile.InternalOpen", "File was not closed.", ErrorKind::Damaged);
    if (create) {
      DeleteAllParts();
      result = AddPart();
      FSize = 0;
    } else {
      // A damaged chain is only ever read: a writer would put pages where the
      // lost parts' bytes belong.
      bool ok = OpenParts(fileName, lenient);
      if (!FFaults.empty() && !FReadOnly) {
        const std::string message = FFaults.front().Message;
        FParts.clear();
        FStates.clear();
        FFileSizes.clear();
        FFaults.clear();
        FSize = 0;
        throw Exception("TSFSHugeFile.InternalOpen",
                        message.substr(0, message.size() - 1) + "; the storage can only be read.", ErrorKind::ReadOnly);
      }
      if ((ok || lenient) && !FParts.empty()) {
        // Every part before the last counts in full, a lost one too: its
        // stretch is a fault, and the parts after it keep their places.
        const size_t last = FParts.size() - 1;
        const int64_t size = FStates.size() == FParts.size() ? FFileSizes[last] : FParts[last]->GetSize();
        const int64_t data = std::max<int64_t>(0, size - kPartHeaderSize - (last == 0 ? FStartOffset : 0));
        const int64_t start = SlotStart(last);
        // A hostile header's part size can put the last part's stretch
        // before the storage's start (SlotStart below 0): it then holds
        // what it holds past that start, and never more than INT64_MAX.
        if (start >= 0)
          FSize = data > INT64_MAX - start ? INT64_MAX : start + data;
        else
          FSize = std::max<int64_t>(0, start + data);
        if (FFaults.empty()) {
          FStates.clear();
          FFileSizes.clear();
        }
        result = true;
      } else {
        result = false;
      }
    }
  }
  FPosition = 0;
  FIsOpen = result;
  return result;
}

void TSFSHugeFile::Close() {
  if (!FInMemory) {
    FParts.clear();  // each disk part flushes and closes as it is destroyed
    FStates.clear();
    FFileSizes.clear();
    FFaults.clear();
    FSize = 0;
  }
  FPosition = 0;
  FIsOpen = false;
}

// Every part is flushed, also after one failed; the first failure is raised.
void TSFSHugeFile::Flush() {
  std::exception_ptr failure;
  for (auto& part : FParts) {
    try {
      part->Flush();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<TSFSAbstractFile> TSFSHugeFile::OpenPartFile(const std::string& path) {
  if (FInMemory) {
    TSFSDiskFile disk(path, FReadOnly, FExclusive);
    if (!disk.Open(false)) return nullptr;
    auto part = MakePart(path);
    if (!part->Open(true)) return nullptr;
    part->CopyFrom(disk, 0);
    part->SetPosition(0);
    return part;
  }
  auto part = MakePart(path);
  if (!part->Open(false)) return nullptr;
  return part;
}

// A lost part keeps its place in the chain with an unopened file of its name.
void TSFSHugeFile::AddLostPart(const std::string& path, PartState state) {
  FStates.resize(FParts.size(), PartState::Present);
  FFileSizes.resize(FParts.size(), 0);
  FParts.push_back(MakePart(path));
  FStates.push_back(state);
  FFileSizes.push_back(0);
}

// The part after a lost one, found by the names new parts are given: the
// first file's name and a number that starts at the part's index and grows
// past names that were taken. A file of such a name that is no part of this
// storage's size is passed over; the first name no file has ends the search.
std::string TSFSHugeFile::FindPartAfterLost(const std::string& dir, const std::string& lostName,
                                            const std::vector<std::string>& chain) {
  const std::string base = ExtractFileName(FFileName);
  int64_t k = static_cast<int64_t>(FParts.size());
  const std::string number = lostName.compare(0, base.size(), base) == 0 ? lostName.substr(base.size()) : "";
  if (!number.empty() && number.size() < 18 &&
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    k = std::max<int64_t>(k, std::stoll(number) + 1);
  for (;; ++k) {
    const std::string name = base + std::to_string(k);
    if (name == lostName || std::find(chain.begin(), chain.end(), name) != chain.end()) continue;
    if (!FEnv.FileExists(dir + name)) return {};
    auto candidate = OpenPartFile(dir + name);
    if (!candidate) continue;
    PartHeader header;
    candidate->SetPosition(0);
    if (candidate->GetSize() >= kPartHeaderSize &&
        candidate->Read(header.bytes.data(), kPartHeaderSize) == kPartHeaderSize && header.HasSignature() &&
        header.MaxPartSize() == FMaxPartSize)
      return name;
  }
}

bool TSFSHugeFile::OpenParts(const std::string& fileName, bool salvage) {
  const std::string dir = ExtractFilePath(fileName);
  std::vector<std::string> chain;
  std::string name = ExtractFileName(fileName);
  FStates.clear();
  FFileSizes.clear();
  FFaults.clear();
  bool whole = true;
  // After a lost part: the next one by its likely name, or the end of what
  // can be known.
  auto afterLost = [&](const std::string& lost) {
    whole = false;
    name = FindPartAfterLost(dir, lost, chain);
    if (name.empty()) {
      BuildFaults({});
      return false;
    }
    return true;
  };
  for (size_t i = 0;; ++i) {
    std::string path = dir + name;
    std::unique_ptr<TSFSAbstractFile> part = OpenPartFile(path);
    if (!part) {
      if (i == 0 || !salvage) return false;
      chain.push_back(name);
      AddLostPart(path, FEnv.FileExists(path) ? PartState::Unreadable : PartState::Missing);
      if (!afterLost(name)) return false;
      continue;
    }
    FParts.push_back(std::move(part));
    TSFSAbstractFile& current = *FParts.back();
    chain.push_back(name);

    if (i == 0) {
      FindStartOffset(current);
      current.SetPosition(FStartOffset);
    }
    PartHeader header;
    int64_t fileSize = current.GetSize();
    int32_t got = current.Read(header.bytes.data(), kPartHeaderSize);
    std::string next = header.NextPartName();
    if (i == 0 && got == kPartHeaderSize) {
      FMaxPartSize = header.MaxPartSize();
      // A damaged size (it may be any 64-bit value) is refused below; the
      // data size is only derived from one that can be mapped.
      if (FMaxPartSize >= kMinPartSize) FPartDataSize = FMaxPartSize - kPartHeaderSize;
    }
    // A first header whose part size is below the minimum cannot be mapped.
    bool usable = got == kPartHeaderSize && header.HasSignature() && fileSize >= kPartHeaderSize &&
                  FMaxPartSize >= kMinPartSize;
    if (!usable) {
      FParts.pop_back();
      if (FParts.empty()) FStartOffset = 0;
      if (FMaxPartSize < kMinPartSize) {
        FMaxPartSize = kMinPartSize;
        FPartDataSize = FMaxPartSize - kPartHeaderSize;
      }
      if (i == 0 || !salvage) return false;
      // A file shorter than a part header has lost all of its bytes; one
      // without the signature is some other file.
      AddLostPart(path, fileSize < kPartHeaderSize ? PartState::CutShort : PartState::Foreign);
      if (!afterLost(name)) return false;
      continue;
    }
    FStates.resize(FParts.size(), PartState::Present);
    FFileSizes.resize(FParts.size(), fileSize);
    FFileSizes.back() = fileSize;
    if (fileSize < FMaxPartSize && !next.empty()) {
      if (!salvage) return false;
      FStates.back() = PartState::CutShort;
      whole = false;
    }
    if (next.empty()) {
      if (!whole) BuildFaults({});
      return whole;
    }
    // A chain that leaves the first part's directory or comes back to one of
    // its own parts cannot be followed.
    if (!IsPlainPartName(next) || std::find(chain.begin(), chain.end(), next) != chain.end()) {
      if (salvage) BuildFaults(path);
      return false;
    }
    name = next;
  }
}

// Saturates: a hostile first header may give parts of nearly 2^63 bytes.
int64_t TSFSHugeFile::SlotStart(size_t part) const {
  if (part == 0) return 0;
  if (FPartDataSize > INT64_MAX / static_cast<int64_t>(part)) return INT64_MAX;
  return static_cast<int64_t>(part) * FPartDataSize - FStartOffset;
}

// unfollowed: the part whose next part name cannot be used, when the chain
// ends so.
void TSFSHugeFile::BuildFaults(const std::string& unfollowed) {
  FStates.resize(FParts.size(), PartState::Present);
  FFileSizes.resize(FParts.size(), 0);
  FFaults.clear();
  const size_t last = FParts.size() - 1;
  for (size_t i = 0; i < FParts.size(); ++i) {
    const int64_t from = SlotStart(i);
    const int64_t to = i == last ? INT64_MAX : SlotStart(i + 1);
    const std::string name = QuotedName(FParts[i]->FileName());
    switch (FStates[i]) {
      case PartState::Present: break;
      case PartState::Missing:
        FFaults.push_back({from, to, "Part file " + name + " is missing.", i, PartLoss::Missing});
        break;
      case PartState::Unreadable:
        FFaults.push_back({from, to, "Part file " + name + " cannot be opened.", i, PartLoss::Unreadable});
        break;
      case PartState::Foreign:
        FFaults.push_back({from, to, "Part file " + name + " is not a part of this storage.", i, PartLoss::Foreign});
        break;
      case PartState::CutShort: {
        const int64_t kept = std::max<int64_t>(0, FFileSizes[i] - kPartHeaderSize - (i == 0 ? FStartOffset : 0));
        FFaults.push_back(
            {kept > to - from ? to : from + kept, to, "Part file " + name + " is cut short.", i, PartLoss::CutShort});
        break;
      }
    }
  }
  if (!unfollowed.empty())
    FFaults.push_back({SlotStart(last + 1), INT64_MAX,
                       "Part file " + QuotedName(unfollowed) + " names a next part that cannot be used.", last + 1,
                       PartLoss::Unfollowed});
}

const TSFSHugeFile::PartFault* TSFSHugeFile::FaultIn(int64_t from, int64_t to) const {
  for (const PartFault& f : FFaults)
    if (f.From < to && from < f.To) return &f;
  return nullptr;
}

// Finds where the storage begins when it follows other data, and sets FStartOffset to the first
// match, or to 0 when there is none.
void TSFSHugeFile::FindStartOffset(TSFSAbstractFile& first) {
  FStartOffset = 0;
  first.SetPosition(0);
  int64_t fileSize = first.GetSize();
  std::vector<uint8_t> chunk(kScanChunk + 3);
  size_t carried = 0;  // bytes kept from the end of the previous chunk
  int64_t chunkStart = 0;  // file offset of chunk[0]
  int64_t readAt = 0;
  // A chance match of the part signature in the host data is refused unless the storage signature
  // follows one header length later and the file is long enough for both.
  auto check = [&](int64_t at) {
    if (fileSize - at < kPartHeaderSize + static_cast<int64_t>(kStorageSignatureSize)) return false;
    int64_t saved = first.GetPosition();
    bool ok = SignatureAt(first, at, kPartSignature) && SignatureAt(first, at + kPartHeaderSize, kStorageSignature);
    first.SetPosition(saved);
    return ok;
  };
  while (readAt < fileSize) {
    first.SetPosition(readAt);
    int32_t got = first.Read(chunk.data() + carried, kScanChunk);
    if (got <= 0) break;
    readAt += got;
    size_t have = carried + static_cast<size_t>(got);
    // Jump from one occurrence of the signature's first byte to the next: a
    // large host file (a program the storage is appended to) is scanned at
    // the speed of memchr.
    const uint8_t* base = chunk.data();
    for (size_t j = 0; j + 4 <= have;) {
      const void* hit = std::memchr(base + j, kPartSignature[0], have - 3 - j);
      if (!hit) break;
      j = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base);
      if (std::memcmp(base + j, kPartSignature, 4) == 0 && check(chunkStart + static_cast<int64_t>(j))) {
        FStartOffset = chunkStart + static_cast<int64_t>(j);
        first.SetPosition(0);
        return;
      }
      ++j;
    }
    // The last 3 bytes are carried over so that a signature cut by a chunk border is still seen.
    // One at byte 65533 has only 2 bytes in the first chunk; the next chunk then starts at 65532
    // and finds it at index 1.
    carried = std::min<size_t>(3, have);
    std::memmove(chunk.data(), chunk.data() + have - carried, carried);
    chunkStart = readAt - static_cast<int64_t>(carried);
  }
  first.SetPosition(0);
}

bool TSFSHugeFile::DeleteAllParts() {
  if (FInMemory) {
    FParts.clear();
    FSize = 0;
    return true;
  }
  const std::string dir = ExtractFilePath(FFileName);
  std::string path = FFileName;
  std::vector<std::string> seen;
  for (bool first = true;; first = false) {
    PartHeader header;
    int32_t got;
    {
      TSFSDiskFile disk(path, false, false);
      if (!disk.Open(false)) return false;
      disk.SetPosition(first ? FStartOffset : 0);
      got = disk.Read(header.bytes.data(), kPartHeaderSize);
    }
    if (!platform::OsDeleteFile(path)) return false;
    seen.push_back(ExtractFileName(path));
    std::string next = header.NextPartName();
    if (got != kPartHeaderSize || !header.HasSignature() || next.empty()) return true;
    if (!IsPlainPartName(next) || std::find(seen.begin(), seen.end(), next) != seen.end()) return true;
    path = dir + next;
  }
}

bool TSFSHugeFile::AddPart() {
  std::string name = FFileName;
  if (!FParts.empty()) {
    for (size_t k = FParts.size();; ++k) {
      name = FFileName + std::to_string(k);
      if (!FEnv.FileExists(name)) break;
    }
  }
  FParts.push_back(MakePart(name));
  TSFSAbstractFile& part = *FParts.back();
  if (!part.Open(true)) return false;
  PartHeader header = PartHeader::Build(FMaxPartSize);
  if (FParts.size() == 1) part.SetPosition(FStartOffset);
  part.WriteBuffer(header.bytes.data(), kPartHeaderSize);
  if (FParts.size() > 1) {
    header.SetNextPartName(ExtractFileName(name));
    WritePartHeader(FParts.size() - 2, header);
  }
  return true;
}

void TSFSHugeFile::WritePartHeader(size_t index, const PartHeader& header) {
  TSFSAbstractFile& part = *FParts[index];
  int64_t saved = part.GetPosition();
  part.SetPosition(HeaderPosition(index));
  part.WriteBuffer(header.bytes.data(), kPartHeaderSize);
  part.SetPosition(saved);
}

void TSFSHugeFile::DeleteLastPartFile() {
  if (FParts.size() < 2) throw Exception("TSFSHugeFile.DeleteLastPartFile", "No parts to delete.", ErrorKind::Damaged);
  std::string name = FParts.back()->FileName();
  FParts.pop_back();
  if (!FInMemory) platform::OsDeleteFile(name);
  WritePartHeader(FParts.size() - 1, PartHeader::Build(FMaxPartSize));
}

int64_t TSFSHugeFile::Seek(int64_t offset, uint16_t origin) {
  switch (origin) {
    case 0:
      if (offset < 0) throw Exception("TSFSHugeFile.Seek", "Offset < 0 from file beginning.", ErrorKind::Damaged);
      FPosition = offset;
      break;
    case 1: FPosition += offset; break;
    case 2: FPosition = FSize + offset; break;
    default: break;
  }
  if (FPosition >= 0 && FPosition <= FSize) {
    Location at = LocatePosition(FPosition);
    const bool lost = !FStates.empty() && at.part < static_cast<int64_t>(FStates.size()) &&
                      FStates[at.part] != PartState::Present && FStates[at.part] != PartState::CutShort;
    if (at.part < static_cast<int64_t>(FParts.size()) && !lost) FParts[at.part]->SetPosition(FileByte(at));
  }
  return FPosition;
}

// A part file whose seek failed is still where the last transfer left it: a
// transfer there would read the wrong bytes or overwrite someone else's, so a
// failed seek ends the transfer short instead.
bool TSFSHugeFile::PositionPart(TSFSAbstractFile& part, const Location& at) {
  const int64_t target = FileByte(at);
  return part.Seek(target, 0) == target;
}

int32_t TSFSHugeFile::ReadParts(int64_t position, uint8_t* out, int32_t count, bool shared) {
  if (count > 0 && !FFaults.empty())
    if (const PartFault* fault = FaultIn(position, position > INT64_MAX - count ? INT64_MAX : position + count))
      throw Exception("TSFSHugeFile.Read", fault->Message, ErrorKind::PartMissing);
  if (position < 0 || position > FSize)
    throw Exception("TSFSHugeFile.Read", "Stream read error.", ErrorKind::ReadFailed);
  int32_t total = 0;
  while (total < count) {
    const Location at = LocatePosition(position + total);
    if (at.part >= static_cast<int64_t>(FParts.size())) break;
    TSFSAbstractFile& part = *FParts[at.part];
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(Room(at), count - total));
    int32_t got = -1;
    if (shared)
      got = part.ReadAt(FileByte(at), out + total, want);
    else if (PositionPart(part, at))
      got = part.Read(out + total, want);
    if (got <= 0) break;
    total += got;
    if (got < want) break;
  }
  return total;
}

int32_t TSFSHugeFile::Read(void* buffer, int32_t count) {
  const int32_t got = ReadParts(FPosition, static_cast<uint8_t*>(buffer), count, false);
  FPosition += got;
  return got;
}

int32_t TSFSHugeFile::ReadAt(int64_t position, void* buffer, int32_t count) {
  // The shared path uses the parts' own ReadAt and touches neither FPosition nor their positions,
  // as concurrent readers require.
  return ReadParts(position, static_cast<uint8_t*>(buffer), count, true);
}

void TSFSHugeFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TSFSHugeFile.ReadBuffer", "Stream read error", ErrorKind::ReadFailed);
}

int32_t TSFSHugeFile::Write(const void* buffer, int32_t count) {
  if (count <= 0 || !FFaults.empty()) return 0;
  if (FPosition > FSize) {
    int64_t target = FPosition;
    SetPosition(0);
    SetSize(target);
    SetPosition(target);
    if (FPosition != target) return 0;
  }
  int32_t total = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    Location at = LocatePosition(FPosition);
    if (at.part >= static_cast<int64_t>(FParts.size())) {
      if (!AddPart()) break;
      if (at.part >= static_cast<int64_t>(FParts.size())) break;
    }
    TSFSAbstractFile& part = *FParts[at.part];
    int32_t want = static_cast<int32_t>(std::min<int64_t>(Room(at), count - total));
    if (!PositionPart(part, at)) break;
    int32_t put = part.Write(in + total, want);
    if (put <= 0) break;
    FPosition += put;
    total += put;
    if (FPosition > FSize) FSize = FPosition;
    if (put < want) break;
  }
  return total;
}

void TSFSHugeFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TSFSHugeFile.WriteBuffer", "Stream write error", ErrorKind::WriteFailed);
}

void TSFSHugeFile::SetSize(int64_t size) {
  if (size < 0) throw Exception("TSFSHugeFile.SetSize", "Invalid size.", ErrorKind::Damaged);
  if (!FFaults.empty()) throw Exception("TSFSHugeFile.SetSize", FFaults.front().Message, ErrorKind::PartMissing);
  Location at = LocatePosition(size);
  if (size > FSize) {
    while (static_cast<int64_t>(FParts.size()) - 1 < at.part) {
      FParts.back()->SetSize(FMaxPartSize);
      if (!AddPart())
        throw Exception("TSFSHugeFile.SetSize",
                        "Cannot create part file " + QuotedName(FParts.back()->FileName()) + ".", ErrorKind::Damaged);
    }
  } else if (size < FSize) {
    while (static_cast<int64_t>(FParts.size()) - 1 > at.part) DeleteLastPartFile();
  }
  if (at.part < static_cast<int64_t>(FParts.size()))
    FParts[at.part]->SetSize(FileByte(at));
  FSize = size;
  FPosition = size;
}

}  // namespace pictavo
