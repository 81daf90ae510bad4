// Saves what a window shows (its children included) as a PNG file, through
// the platform codecs' encoder.
#pragma once

#include <windows.h>

#include <string>

namespace pictavo::harness {

// Raises the common error when the picture cannot be taken or written.
void SaveWindowPng(HWND window, const std::string& fileName);

}  // namespace pictavo::harness
