// The greatest file size by the file-system type of a volume, and the
// classification of the system's version that decides the FAT32 row.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo::platform {

enum class OSVersionClass { V3x, V4_0, V4_10, V4_90, V5_0, V5_1, V5_2 };

// Raises "Can't Identify OS version" for a version that no class covers.
OSVersionClass ClassifyOSVersion(uint32_t major, uint32_t minor);

// fsName as the platform reports it; floppyDrive: the volume is drive A or B;
// freeBytes: bytes free for the caller on the volume.
int64_t MaxFileSizeForFileSystem(const std::string& fsName, bool floppyDrive, int64_t freeBytes,
                                 OSVersionClass version);

}  // namespace pictavo::platform
