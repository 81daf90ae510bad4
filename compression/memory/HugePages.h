// Memory in huge pages: the one place where the compression library asks the
// system for memory directly, one source file per platform. The PPMd model
// and the bzip2 coders' working memory (KeptMemory) are read and written at
// scattered places, so with ordinary 4 KiB pages nearly every access costs a
// translation miss as well as a cache miss; a mapping aligned to 2 MiB and
// marked for huge pages avoids most of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// A private zero-filled mapping of at least `bytes` that holds a 2 MiB
// aligned block of `bytes`, marked for huge pages (the system may still
// decline; the memory then works as ordinary memory). On success `mapping`
// and `mappedBytes` are what ReleaseHugePages takes and `aligned` is the
// block. False where the platform offers no such mapping or it fails.
bool MapHugePages(size_t bytes, void*& mapping, size_t& mappedBytes, uint8_t*& aligned);
void ReleaseHugePages(void* mapping, size_t mappedBytes);

}  // namespace pictavo
