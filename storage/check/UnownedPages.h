// Pages that the PFS bitmap marks used but that nothing owns, and their
// release. The storage keeps no journal: an add, a delete or a shrink that is
// cut off between taking pages and recording them in an entry (or between
// dropping an entry and giving its pages back) leaves such pages behind.
// They are lost space, never a danger, and this unit gets them back.
//
// A page is owned when the open file system reaches it: a bitmap page (PFS,
// GAM, SGAM), a page of the directory chain, or a map or data page of a live
// entry's page map as far as the entry's size reaches (a map read no further
// than that is all the engine ever follows). Every other managed page whose
// PFS bit says "used" is unowned.
//
// Freeing goes through the free-space manager, which writes the GAM and SGAM
// pages, then the PFS pages, then may shorten the container behind the last
// page still in use. Why no completed file can suffer, whichever of those
// writes is cut off: freeing starts only when every owned page is marked
// used; only the PFS bits of unowned pages change; a GAM bit changes only for
// an extent whose pages are all free once they are freed, hence for an extent
// that holds no owned page; and the container is cut only behind pages that
// the PFS bitmap on disk already marks free. Any mix of written and unwritten
// bitmap pages therefore differs from the old state in unowned pages and
// extents only, and the pages of every file stay marked used. Running the
// release again after an interruption finishes it.
#pragma once

#include <cstdint>
#include <vector>

namespace pictavo {

class TSingleFileSystem;

// The unowned pages in ascending order. Reads the directory and every live
// entry's page map; raises when a map cannot be read.
std::vector<int32_t> FindUnownedPages(TSingleFileSystem& fs);

// Frees the listed pages. They are looked at again first: when one of them is
// owned, outside the managed pages or already free, or when an owned page is
// marked free, the call raises and changes nothing. A failed write raises as the free-space manager does.
void FreeUnownedPages(TSingleFileSystem& fs, const std::vector<int32_t>& pages);

}  // namespace pictavo
