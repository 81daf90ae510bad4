// Facts of the stored format that more than one layer needs. The layout of
// each record lies with the record's own code (StorageHeader.h, PageHeader.h,
// PartHeader.h, TDIRItem.h, PasswordRecord.h, KeyCheck.h, StreamHeader.h,
// BlockHeader.h); what is here is shared between layers that do not include
// one another, or between the engine and the tools that check its files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

// ---- page geometry -----------------------------------------------------
// Every storage is made with 4096-byte pages in extents of 8 pages. A reader
// takes the geometry from the storage header and accepts any page size in
// [kMinPageSize, kMaxPageSize].
constexpr int32_t kPageSize = 4096;
constexpr int32_t kExtentPageCount = 8;
// The smallest page holds its 32-byte page header and one 512-byte directory entry.
constexpr int32_t kMinPageSize = 544;
// No writer makes larger pages; a header that claims them is damaged, and
// trusting it would size page buffers from hostile bytes.
constexpr int32_t kMaxPageSize = 1 << 20;

// ---- signatures ----------------------------------------------------------
// The storage header (page 0 of the logical stream) begins with these 8
// bytes; the multi-part container also looks for them behind the first part
// header to find a storage appended to another file.
constexpr size_t kStorageSignatureSize = 8;
constexpr char kStorageSignature[kStorageSignatureSize + 1] = "AASFSSGN";

// ---- records embedded in others -------------------------------------------
// A password record lies in the storage header and in every directory entry,
// and a key check beside each.
constexpr size_t kPasswordRecordSize = 172;
constexpr size_t kKeyCheckSize = 20;

// ---- compressed stored files ----------------------------------------------
// The largest block any compression type makes is 1.5 MiB; a stream header
// that asks for more than this is taken as damage rather than allocated.
constexpr int32_t kMaxBlockSize = 16 * 1024 * 1024;

}  // namespace pictavo
