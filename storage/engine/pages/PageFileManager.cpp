#include "storage/engine/pages/PageFileManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "storage/engine/Checksum.h"
#include "storage/engine/crypto/KeyCheck.h"
#include "storage/engine/crypto/PasswordRecord.h"
#include "storage/engine/crypto/Rijndael.h"
#include "storage/engine/crypto/SecureWipe.h"
#include "storage/format/FileNames.h"

namespace pictavo {

namespace {
constexpr const char* kCorruptedHeaderWhere = "TSingleFileSystem.LoadHeader";
constexpr const char* kCorruptedHeader = "Invalid SFS file, header is corrupted.";

// SaveHeader stores this sum inside the same image and LoadHeader recomputes it over the stored
// bytes, so the summed range must leave out the checksum field itself.
uint32_t HeaderSum(const StorageHeader& h) {
  return CalcChecksum(h.bytes.data() + StorageHeader::kChecksummedFrom,
                      static_cast<uint32_t>(StorageHeader::kChecksummedBytes), 0);
}
}  // namespace

TPageFileManager::TPageFileManager(const std::string& fileName, uint16_t mode, const std::string& password,
                                   const std::string& question, const std::string& answer, bool inMemory,
                                   int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize, Env& env)
    : FileName(fileName), InMemory(inMemory), Password(password), FEnv(env) {
  if (pageSize < kMinPageSize)
    throw Exception("TPageFileManager.Create", "page size should be >= " + std::to_string(kMinPageSize) + "bytes .",
                    ErrorKind::Damaged);
  if (extentPageCount <= 0)
    throw Exception("TPageFileManager.Create", "extent page count should be >= 1 Page.", ErrorKind::Damaged);
  ReadOnly = (mode & kModeAccess) == kReadOnly && mode != kModeCreate;
  Exclusive = (mode & kModeExclusive) != 0;

  if (mode == kModeCreate) {
    Container = std::make_unique<TSFSHugeFile>(fileName, ReadOnly, Exclusive, inMemory, maxPartSize, FEnv);
    Container->Open(true, false);
    Header.bytes.fill(0);
    Header.SetSignature();
    Header.SetVersion(StorageHeader::kVersionBits);
    Header.SetPageSize(pageSize);
    Header.SetExtentPageCount(extentPageCount);
    Header.SetFirstManagedPageNo(1);
    Header.SetFilePageCount(1);
    Header.SetEncryptionType(0);
    if (!password.empty()) {
      Header.SetEncryptionType(1);
      BuildPasswordRecord(Header.PasswordRecord(), password, question, answer, FEnv);
      // The key check is made with the record, whoever makes the storage
      // (split or not): until it exists nothing can tell a wrong password
      // that passes the record's checksum from the right one.
      std::string key;
      CheckPasswordRecord(Header.PasswordRecord(), password, key);
      BuildKeyCheck(Header.KeyCheck(), key);
      SecureWipe(key);
    }
    SaveHeader();
  } else {
    if (!FEnv.FileExists(fileName)) throw Exception("File '" + fileName + "' not found", ErrorKind::NotStorage);
    Container = std::make_unique<TSFSHugeFile>(fileName, ReadOnly, Exclusive, inMemory, -1, FEnv);
    if (!Container->Open(false, true)) {
      Container.reset();
      throw Exception("File " + ExtractFileName(fileName) + " has corrupted header.", ErrorKind::NotStorage);
    }
    LoadHeader();
  }
  UsePassword(password);
}

void TPageFileManager::UsePassword(const std::string& password) {
  if (&password != &Password) {
    SecureWipe(Password);
    Password = password;
  }
  SecureWipe(Key);
  Key.clear();
  if (Header.EncryptionType() != 0 && !password.empty()) {
    std::string key;
    CheckPasswordRecord(Header.PasswordRecord(), password, key);
    Key = std::move(key);
  }
}

TPageFileManager::~TPageFileManager() {
  SecureWipe(Key);
  SecureWipe(Password);
}

void TPageFileManager::LoadHeader() {
  Container->SetPosition(0);
  // A first file too short for the header, or whose header cannot be read,
  // holds no storage one could name: the failure keeps its words and takes
  // that kind.
  try {
    Container->ReadBuffer(Header.bytes.data(), StorageHeader::kSize);
  } catch (const Exception& e) {
    throw Exception(e.Where(), e.PlainText(), ErrorKind::NotStorage);
  }
  if (!Header.HasSignature() || HeaderSum(Header) != Header.HeaderChecksum())
    throw Exception(kCorruptedHeaderWhere, kCorruptedHeader, ErrorKind::NotStorage);
  // A header can pass its checksum and still be hostile: page geometry sizes
  // every buffer and position that follows, so it must be sane.
  if (Header.PageSize() < kMinPageSize || Header.PageSize() > kMaxPageSize || Header.ExtentPageCount() < 1 ||
      Header.FilePageCount() < 1)
    throw Exception(kCorruptedHeaderWhere, kCorruptedHeader, ErrorKind::NotStorage);
}

void TPageFileManager::SaveHeader() {
  if (ReadOnly) return;
  Header.SetHeaderChecksum(HeaderSum(Header));
  Container->SetPosition(0);
  Container->WriteBuffer(Header.bytes.data(), StorageHeader::kSize);
}

// Sets only these three header fields; the others keep what the caller had in them. With
// encryption type 0 WritePage sends the data out plain, so a caller that wants it enciphered sets
// the type afterwards.
void TPageFileManager::AllocPageBuffer(PageBuffer& page) const {
  page.Header.NextPageNo = -1;
  page.Header.EncryptionType = 0;
  page.Header.ChecksumType = 0;
  page.Owned = std::make_unique<uint8_t[]>(static_cast<size_t>(PageDataSize()));  // zero-filled
  page.pData = page.Owned.get();
}

// Releases only memory that AllocPageBuffer gave; a pData that points to the caller's own buffer
// is merely forgotten.
void TPageFileManager::FreePageBuffer(PageBuffer& page) {
  page.Owned.reset();
  page.pData = nullptr;
}

bool TPageFileManager::ReadPage(PageBuffer& page, int32_t pageNo, int32_t dataSize, const std::string& key, bool raw,
                                const PageKind* kind) {
  LastError = 0;
  const std::string& useKey = key.empty() ? Key : key;
  if (dataSize < 0 || dataSize > PageDataSize()) dataSize = PageDataSize();
  if (pageNo < 0) {  // no page lies before the header; only a damaged chain names one
    LastError = ResultCode(PageResult::HeaderRead);
    return false;
  }
  // One transfer for header and data area; a short read still tells which
  // of the two was incomplete.
  const int32_t total = static_cast<int32_t>(PageHeader::kSize) + dataSize;
  FTransfer.resize(static_cast<size_t>(total));
  Container->SetPosition(PageOffset(pageNo));
  const int32_t got = Container->Read(FTransfer.data(), total);
  if (got < static_cast<int32_t>(PageHeader::kSize)) {
    LastError = ResultCode(PageResult::HeaderRead);
    return false;
  }
  page.Header = PageHeader::Decode(FTransfer.data());
  if (dataSize == 0) return true;
  if (!page.pData) throw Exception("TPageFileManager.ReadPage", "pData is nil.", ErrorKind::Damaged);
  if (got < total) {
    LastError = ResultCode(PageResult::DataRead);
    return false;
  }
  LastError =
      OpenDataArea(page.Header, FTransfer.data() + PageHeader::kSize, page.pData, dataSize, useKey, raw, nullptr, kind);
  return LastError == 0;
}

namespace {
constexpr uint8_t kLastChecksumType = 1;  // 0 XOR of words, 1 CRC-16

bool AllZero(const uint8_t* data, int32_t size) {
  return size <= 0 || (data[0] == 0 && std::memcmp(data, data + 1, static_cast<size_t>(size) - 1) == 0);
}
}  // namespace

// What a page's header says against what its reader may take. A checksum
// type without a checksum would let any bytes through, so no reader takes
// one. Compares of header bytes only, except for a page that is of the wrong
// kind already: only then are its bytes looked at (one of the two forms of
// zero page that PageKind lets through, or not the owner's page at all).
int32_t TPageFileManager::CheckKind(const PageHeader& header, const uint8_t* data, int32_t size,
                                    const PageKind* kind) {
  if (header.ChecksumType > kLastChecksumType) return ResultCode(PageResult::Checksum);
  if (kind == nullptr) return 0;
  if (header.PageType != kind->PageType) {
    const bool unwritten = kind->Unwritten && header.NextPageNo == 0 && header.Checksum == 0 &&
                           header.PageType == 0 && header.EncryptionType == 0 && header.ChecksumType == 0 &&
                           AllZero(data, size);
    return unwritten ? 0 : ResultCode(PageResult::PageKind);
  }
  if (header.EncryptionType == kind->EncryptionType) return 0;
  const bool empty = kind->PlainZeros && header.EncryptionType == 0 && header.ChecksumType == 0 &&
                     header.Checksum == 0 && AllZero(data, size);
  return empty ? 0 : ResultCode(PageResult::PageKind);
}

// Checks a data area as stored and puts it, deciphered unless raw, at dest
// (which may be the data itself). Returns 0 or the code of the step that failed.
int32_t TPageFileManager::OpenDataArea(const PageHeader& header, uint8_t* data, uint8_t* dest, int32_t size,
                                       const std::string& key, bool raw, RunCipher* kept, const PageKind* kind) {
  if (const int32_t wrong = CheckKind(header, data, size, kind); wrong != 0) return wrong;
  if (!CheckChecksum(data, static_cast<uint32_t>(size), header.ChecksumType, header.Checksum)) return ResultCode(PageResult::Checksum);
  if (raw) {
    if (dest != data) std::memcpy(dest, data, static_cast<size_t>(size));
    return 0;
  }
  return DecodeInto(data, dest, size, key, header.EncryptionType, kept) ? 0 : ResultCode(PageResult::Decipher);
}

int32_t TPageFileManager::ReadPageRun(int32_t firstPageNo, int32_t count, int32_t skip, int32_t length,
                                      uint8_t* out, const std::string& key, const PageKind* kind) {
  LastError = 0;
  if (firstPageNo < 0 || count <= 0) {
    LastError = ResultCode(PageResult::HeaderRead);
    return 0;
  }
  PageRunImage image;
  image.Bytes.swap(FTransfer);
  ReadRunImage(firstPageNo, count, image);
  const int32_t done = OpenRunImage(image, skip, length, out, key, LastError, nullptr, kind);
  FTransfer.swap(image.Bytes);
  return done;
}

void TPageFileManager::ReadRunImage(int32_t firstPageNo, int32_t count, PageRunImage& image, bool shared) {
  image.Count = std::max(count, 0);
  // Failures are not reported here but show in Count and Got: a bad page number leaves Got at 0,
  // and OpenRunImage then finds no header for the first page and sets peHeaderRead.
  image.Got = 0;
  if (firstPageNo < 0 || count <= 0) return;
  image.Bytes.resize(static_cast<size_t>(count) * static_cast<size_t>(Header.PageSize()));
  const int32_t bytes = static_cast<int32_t>(image.Bytes.size());
  if (shared) {
    image.Got = std::max(0, Container->ReadAt(PageOffset(firstPageNo), image.Bytes.data(), bytes));
    return;
  }
  Container->SetPosition(PageOffset(firstPageNo));
  image.Got = std::max(0, Container->Read(image.Bytes.data(), bytes));
}

namespace {
// Pieces that follow each other in memory (deciphered pages in out) go on as one.
void AddPiece(std::vector<DataPiece>& pieces, const uint8_t* data, int32_t size) {
  // Two whole deciphered pages of 4064 bytes at out and out + 4064 become one piece of 8128.
  // Pieces lying in the image stay apart, as a page header sits between them.
  if (!pieces.empty() && pieces.back().Data + pieces.back().Size == data)
    pieces.back().Size += size;
  else
    pieces.push_back({data, size});
}
}  // namespace

int32_t TPageFileManager::OpenRunImage(PageRunImage& image, int32_t skip, int32_t length, uint8_t* out,
                                       const std::string& key, int32_t& error, std::vector<DataPiece>* pieces,
                                       const PageKind* kind) const {
  error = 0;
  const std::string& useKey = key.empty() ? Key : key;
  const int32_t pageSize = Header.PageSize();
  const int32_t dataSize = PageDataSize();
  if (image.Count <= 0) error = ResultCode(PageResult::HeaderRead);
  int32_t done = 0;
  RunCipher cipher;
  for (int32_t i = 0; i < image.Count && done < length; ++i) {
    const int32_t at = i * pageSize;
    if (image.Got - at < static_cast<int32_t>(PageHeader::kSize)) {
      error = ResultCode(PageResult::HeaderRead);
      break;
    }
    if (image.Got - at < pageSize) {
      error = ResultCode(PageResult::DataRead);
      break;
    }
    const PageHeader header = PageHeader::Decode(image.Bytes.data() + at);
    uint8_t* data = image.Bytes.data() + at + PageHeader::kSize;
    const int32_t offset = i == 0 ? skip : 0;
    const int32_t piece = std::min(dataSize - offset, length - done);
    // Without a cipher the check is all the opening there is (OpenDataArea):
    // the bytes can go on from the image.
    if (pieces != nullptr && header.EncryptionType == 0) {
      error = CheckKind(header, data, dataSize, kind);
      if (error == 0 && !CheckChecksum(data, static_cast<uint32_t>(dataSize), header.ChecksumType, header.Checksum))
        error = ResultCode(PageResult::Checksum);
      if (error != 0) break;
      AddPiece(*pieces, data + offset, piece);
      done += piece;
      continue;
    }
    // A whole data area is deciphered straight into the caller's buffer;
    // a part of one in place, copied, and the plain bytes wiped.
    const bool whole = piece == dataSize;
    error = OpenDataArea(header, data, whole ? out + done : data, dataSize, useKey, false, &cipher, kind);
    if (error != 0) break;
    if (!whole) {
      std::memcpy(out + done, data + offset, static_cast<size_t>(piece));
      if (header.EncryptionType != 0) SecureWipe(data, static_cast<size_t>(dataSize));
    }
    if (pieces != nullptr) AddPiece(*pieces, out + done, piece);
    done += piece;
  }
  return done;
}

bool TPageFileManager::WritePage(PageBuffer& page, int32_t pageNo, int32_t dataSize, const std::string& key,
                                 bool raw) {
  LastError = 0;
  const std::string& useKey = key.empty() ? Key : key;
  if (dataSize < 0 || dataSize > PageDataSize()) dataSize = PageDataSize();
  if (page.pData && dataSize > 0) {
    if (!raw && !EncodeBuffer(page.pData, dataSize, useKey, page.Header.EncryptionType)) {
      LastError = ResultCode(PageResult::Encipher);
      return false;
    }
    page.Header.Checksum = CalcChecksum(page.pData, static_cast<uint32_t>(dataSize), page.Header.ChecksumType);
  }
  // Header and data area go out in one transfer: a write that fails leaves
  // neither a new header over old data nor the reverse.
  const int32_t total = static_cast<int32_t>(PageHeader::kSize) + (page.pData && dataSize > 0 ? dataSize : 0);
  std::vector<uint8_t>& image = FTransfer;
  image.resize(static_cast<size_t>(total));
  auto head = page.Header.Encode();
  std::memcpy(image.data(), head.data(), PageHeader::kSize);
  if (total > static_cast<int32_t>(PageHeader::kSize))
    std::memcpy(image.data() + PageHeader::kSize, page.pData, static_cast<size_t>(dataSize));
  Container->SetPosition(PageOffset(pageNo));
  const int32_t written = Container->Write(image.data(), total);
  if (written < total) {
    LastError = written < static_cast<int32_t>(PageHeader::kSize) ? ResultCode(PageResult::HeaderWrite) : ResultCode(PageResult::DataWrite);
    return false;
  }
  return true;
}

bool TPageFileManager::EncodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType) {
  if (encryptionType == 0) return true;
  if (encryptionType != 1)
    throw Exception("TPageFileManager.EncodeBuffer", "Unknown encryption type", ErrorKind::Damaged);
  try {
    TCipher_Rijndael cipher(key);
    cipher.EncodeBuffer(buffer, buffer, static_cast<size_t>(size));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPageFileManager::DecodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType) {
  return DecodeInto(buffer, buffer, size, key, encryptionType);
}

bool TPageFileManager::DecodeInto(const uint8_t* source, uint8_t* dest, int32_t size, const std::string& key,
                                  uint8_t encryptionType, RunCipher* kept) {
  // On reading, the type comes from the stored page, so an unknown one is an ordinary failure here
  // and not an exception as in EncodeBuffer.
  if (encryptionType > 1) return false;
  if (encryptionType == 0) {
    if (source != dest) std::memcpy(dest, source, static_cast<size_t>(size));
    return true;
  }
  try {
    if (kept == nullptr) {
      TCipher_Rijndael cipher(key);
      cipher.DecodeBuffer(source, dest, static_cast<size_t>(size));
      return true;
    }
    // Later pages restart the feedback because each was enciphered from the initial state. The key
    // argument counts only at the first use, so a kept cipher must not be shared between keys.
    if (kept->has_value())
      (*kept)->ResetFeedback();
    else
      kept->emplace(key);
    (*kept)->DecodeBuffer(source, dest, static_cast<size_t>(size));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Adding 8 pages of 4096 bytes to a file of 1 sets the stream to 9 * 4096 = 36864 bytes. The
// stream grows before the count does, so a failed growth leaves the header naming only pages that
// exist.
bool TPageFileManager::AddPages(int32_t count) {
  try {
    int64_t newLength = (static_cast<int64_t>(count) + Header.FilePageCount()) * Header.PageSize();
    Container->SetSize(newLength);
    if (Container->GetSize() != newLength) return false;
  } catch (const std::exception&) {
    return false;
  }
  Header.SetFilePageCount(Header.FilePageCount() + count);
  // Writes the entire header image, including fields other layers have changed since the last
  // save.
  SaveHeader();
  return true;
}

}  // namespace pictavo
