// Memory for libbz2's packer that each thread keeps between blocks. A packer
// at digit 9 takes about 7.5 MiB (two 3.6 MiB sort arrays, a 256 KiB
// frequency table and its state) and libbz2 asks for it afresh for every
// stream; the hooks below hand out the same memory (KeptMemory) again to the
// next stream on the same thread.
#pragma once

namespace pictavo {

// libbz2's allocation hooks (bz_stream.bzalloc / bzfree). Memory that the
// thread's pool cannot serve comes from the ordinary heap; ordinary heap
// memory and pool memory are told apart on release.
void* BZip2PoolAlloc(void* opaque, int items, int size);
void BZip2PoolFree(void* opaque, void* address);

}  // namespace pictavo
