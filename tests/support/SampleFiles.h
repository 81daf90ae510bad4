// Real files for round trips of real data. Each comes from a package that
// scripts/setup.sh installs, so every machine that runs the tests has them; a
// missing one is a broken set-up and fails the test that asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo::test {

inline constexpr const char* kSampleText = "/usr/share/common-licenses/GPL-3";                      // base-files
inline constexpr const char* kSampleJpeg = "/usr/share/wallpapers/Path/contents/screenshot.jpg";   // photographs
inline constexpr const char* kSamplePng = "/usr/share/icons/hicolor/128x128/apps/display-im6.q16.png";  // imagemagick
inline constexpr const char* kSampleExecutable = "/usr/bin/cmake";                                 // cmake

// The path as this build opens it (the Windows build reaches the Linux file
// system through Wine's Z: drive).
std::string SamplePath(const char* path);

// The first maxBytes bytes of a sample file; raises when it cannot be read.
std::vector<uint8_t> SampleFile(const char* path, size_t maxBytes = SIZE_MAX);

}  // namespace pictavo::test
