/*
 * Packs local calendar fields into one DOS value, checking only the year.
 */
#include "storage/engine/platform/EnginePlatform.h"

namespace pictavo {

int32_t engine_platform::PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  // From 2044 on bit 31 is set, making the result negative.
  return static_cast<int32_t>((date << 16) | time);
}

}  // namespace pictavo
