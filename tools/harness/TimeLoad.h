// The harness's timing of the Load action, split in its two costs: the
// storage layer (opening the storage and the stored file, then reading the
// stored file the way the image decoder reads it) and the decoding (the codec
// framework turning the same bytes, held in memory, into the viewer's bitmap).
#pragma once

#include <windows.h>

#include <string>

namespace pictavo::harness {

// Decodes the stored image once to record the decoder's calls on its stream,
// then times `repeat` rounds of each half and prints the medians and their
// ratio on one line ("timeload NAME ... ratio=P%"). parent holds the image
// view that receives the decoded bitmap.
void TimeLoad(HWND parent, const std::string& storage, const std::string& password, const std::string& name,
              int repeat);

}  // namespace pictavo::harness
