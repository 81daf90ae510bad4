/*
 * Two stateless lookups: a version pair becomes a class, and that class with a file-system name
 * gives a size limit in bytes.
 */
#include "storage/files/VolumeTable.h"
#include "common/Error.h"

namespace pictavo::platform {

OSVersionClass ClassifyOSVersion(uint32_t major, uint32_t minor) {
  if (major == 3) return OSVersionClass::V3x;
  if (major == 4) {
    if (minor == 0) return OSVersionClass::V4_0;
    if (minor == 10) return OSVersionClass::V4_10;
    if (minor == 90) return OSVersionClass::V4_90;
    throw Exception("Can't Identify OS version");
  }
  if (major == 5 && minor == 0) return OSVersionClass::V5_0;
  if (major == 5 && minor == 2) return OSVersionClass::V5_2;
  // 5.0 and 5.2 are already taken above, so 5.1 and later versions such as 6.1 or 10.0 land here
  // and count as V5_1.
  if (major >= 5) return OSVersionClass::V5_1;
  throw Exception("Can't Identify OS version");
}

int64_t MaxFileSizeForFileSystem(const std::string& fsName, bool floppyDrive, int64_t freeBytes,
                                 OSVersionClass version) {
  if (fsName == "FAT32") {
    bool modern = version == OSVersionClass::V5_0 || version == OSVersionClass::V5_1 ||
                  version == OSVersionClass::V5_2;
    // 2^32 - 1 for the V5 classes, 2^31 - 1 for the older ones.
    return modern ? 4294967295LL : 2147483647LL;
  }
  if (fsName == "NTFS") return 9223372036854775806LL;
  if (fsName == "FAT16") return 2147483647LL;
  if (fsName == "CDFS") return 0;
  if (fsName == "FS_UDF") return freeBytes;
  if (fsName == "FAT") return floppyDrive ? 1457664LL : 2147483647LL;
  // Names match exactly, case included; an unlisted one such as "exFAT" gets 0, the same answer as
  // CDFS.
  return 0;
}

}  // namespace pictavo::platform
