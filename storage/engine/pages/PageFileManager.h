// The page file: a storage file as a sequence of fixed-size pages in the
// logical stream of the multi-part container. Page n starts at n * PageSize;
// page 0 holds the storage header, every later page a page header and a data
// area of PageSize - 32 bytes that is checksummed (as stored) and, under a
// password, enciphered with the page cipher.
//
// Invariants: Header is the current image of the storage header (other layers
// change its fields and call SaveHeader); FilePageCount pages exist in the
// stream; a read-only manager never writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/crypto/Rijndael.h"
#include "storage/engine/pages/DataPiece.h"
#include "storage/engine/pages/PageHeader.h"
#include "storage/engine/pages/StorageHeader.h"
#include "storage/files/SFSHugeFile.h"
#include "storage/format/OpenMode.h"
#include "storage/format/ResultCodes.h"
#include "storage/format/StorageFormat.h"

namespace pictavo {

// A page descriptor: the page header image and the caller's data buffer.
struct PageBuffer {
  PageHeader Header;
  uint8_t* pData = nullptr;
  std::unique_ptr<uint8_t[]> Owned;  // set by AllocPageBuffer
};

// What the owner of a page expects of its header. Reads that name a kind
// refuse (PageResult::PageKind) a page of another type or encryption before its bytes
// are delivered: a zeroed area has the right checksum (0) for its zeros, and a
// cleared encryption byte would hand out ciphertext as data.
struct PageKind {
  uint8_t PageType = 0;
  uint8_t EncryptionType = 0;
  // Stored-file data: the page maps grow a file by zero pages without a
  // cipher, whatever the file's (WriteEmpty). Such a page (checksum type 0,
  // checksum 0, a data area of zeros) is the file's and reads as zeros.
  bool PlainZeros = false;
  // Bitmap pages: growing the storage counts a new bitmap page in the header
  // before the page is written, so an interrupted growth leaves it as the
  // zeros the file was extended with. Read as zeros it marks its pages and
  // extents in use: nothing is handed out twice, and check reports the
  // bitmaps. Such a page (every header field 0, a data area of zeros) is taken.
  bool Unwritten = false;
};

// The pages of one run as they lie on disk: got bytes of count page images.
struct PageRunImage {
  std::vector<uint8_t> Bytes;
  int32_t Count = 0;
  int32_t Got = 0;
};

class TPageFileManager {
public:
  // mode: kModeCreate creates; otherwise bits 0-1 access (0 read only) and
  // bit 0x10 exclusive use (OpenMode.h). maxPartSize -1 means the volume's
  // greatest file size. env, which must outlive the manager, makes the part
  // files and the page key and is handed to the layers above.
  TPageFileManager(const std::string& fileName, uint16_t mode, const std::string& password,
                   const std::string& question, const std::string& answer, bool inMemory,
                   int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize, Env& env);
  ~TPageFileManager();
  TPageFileManager(const TPageFileManager&) = delete;
  TPageFileManager& operator=(const TPageFileManager&) = delete;

  int64_t PageOffset(int32_t pageNo) const { return static_cast<int64_t>(pageNo) * Header.PageSize(); }
  int32_t PageDataSize() const { return Header.PageSize() - static_cast<int32_t>(PageHeader::kSize); }

  void LoadHeader();
  void SaveHeader();
  // Takes the storage password for a manager opened without one (its
  // caller reads the header first to learn whether one is needed): the
  // page key is recovered from the header's password record as the
  // constructor does it. Checks nothing: that is the caller's work.
  void UsePassword(const std::string& password);
  void AllocPageBuffer(PageBuffer& page) const;
  static void FreePageBuffer(PageBuffer& page);
  // dataSize < 0 means PageDataSize; an empty key means the storage's Key.
  // A failure leaves one of the page codes (pe..., ResultCodes.h) in LastError.
  // Every read refuses a checksum type that no checksum is known for
  // (PageResult::Checksum); with kind, also a page of another kind (PageResult::PageKind).
  bool ReadPage(PageBuffer& page, int32_t pageNo, int32_t dataSize = -1, const std::string& key = {},
                bool raw = false, const PageKind* kind = nullptr);
  // raw: the data area is as it lies on disk already (enciphered when the
  // header says so) and goes out unchanged, as a page copied from another
  // storage with the same page key does.
  bool WritePage(PageBuffer& page, int32_t pageNo, int32_t dataSize = -1, const std::string& key = {},
                 bool raw = false);
  // Reads count consecutive pages from firstPageNo in one transfer and
  // delivers length bytes of their data areas, checked and deciphered as
  // ReadPage does, to out: from byte skip of the first page's data area on.
  // Returns the bytes delivered; stops at the first page that fails, with
  // ReadPage's code in LastError.
  int32_t ReadPageRun(int32_t firstPageNo, int32_t count, int32_t skip, int32_t length, uint8_t* out,
                      const std::string& key = {}, const PageKind* kind = nullptr);
  // ReadPageRun in two steps, so that the checking and deciphering of one run
  // can go on on another thread while the next run is read: ReadRunImage
  // transfers the pages into image (the only step that touches the file),
  // OpenRunImage checks and delivers them. OpenRunImage reads no member that
  // a read or a write changes, so images of different runs may be opened side
  // by side; it returns the bytes delivered and sets error as LastError.
  // With pieces, the delivered bytes are listed there in order instead: the
  // checked data areas of pages without a cipher as they lie in the image
  // (nothing copied; the image must stay as it is until the pieces are
  // used), the others deciphered into out at their place.
  // Shared: the transfer leaves the file's position alone, and several
  // threads may transfer runs at once (while nothing writes).
  void ReadRunImage(int32_t firstPageNo, int32_t count, PageRunImage& image, bool shared = false);
  int32_t OpenRunImage(PageRunImage& image, int32_t skip, int32_t length, uint8_t* out, const std::string& key,
                       int32_t& error, std::vector<DataPiece>* pieces = nullptr,
                       const PageKind* kind = nullptr) const;
  bool EncodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType);
  bool DecodeBuffer(uint8_t* buffer, int32_t size, const std::string& key, uint8_t encryptionType);
  bool AddPages(int32_t count);
  void Flush() { Container->Flush(); }
  Env& Environment() const { return FEnv; }

  std::unique_ptr<TSFSHugeFile> Container;
  std::string FileName;
  bool InMemory;
  StorageHeader Header;
  bool ReadOnly;
  bool Exclusive;
  std::string Key;
  int32_t LastError = 0;
  std::string Password;

private:
  Env& FEnv;
  // The cipher of one key kept over the pages of a run: keyed at its first
  // enciphered page, restarted from F0 for every later one.
  using RunCipher = std::optional<TCipher_Rijndael>;
  static int32_t CheckKind(const PageHeader& header, const uint8_t* data, int32_t size, const PageKind* kind);
  static int32_t OpenDataArea(const PageHeader& header, uint8_t* data, uint8_t* dest, int32_t size,
                              const std::string& key, bool raw, RunCipher* kept = nullptr,
                              const PageKind* kind = nullptr);
  static bool DecodeInto(const uint8_t* source, uint8_t* dest, int32_t size, const std::string& key,
                         uint8_t encryptionType, RunCipher* kept = nullptr);
  std::vector<uint8_t> FTransfer;  // one page image per read or write
};

}  // namespace pictavo
