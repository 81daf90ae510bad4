// Checksums of pages, the storage header, the password record and compressed
// blocks. Type 0: XOR of the little-endian 32-bit words (a trailing count mod 4
// bytes take no part). Type 1: CRC-16/ARC (reflected polynomial 0xA001, initial
// value 0, no final XOR) widened to 32 bits. Any other type checks as valid.
#pragma once

#include <cstdint>

namespace pictavo {

uint32_t CalcChecksum(const void* buffer, uint32_t count, uint8_t checksumType);
bool CheckChecksum(const void* buffer, uint32_t count, uint8_t checksumType, uint32_t expected);
uint16_t Crc16Arc(const void* buffer, uint32_t count);

}  // namespace pictavo
