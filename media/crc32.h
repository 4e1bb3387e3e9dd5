// CRC-32 of IEEE 802.3 / gzip / PNG (reflected polynomial 0xEDB88320), as a
// running register: crcFinal(crcUpdate(crcInit(), "123456789", 9)) == 0xCBF43926.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crcInit();
uint32_t crcUpdate(uint32_t reg, const void* bytes, size_t count);
uint32_t crcFinal(uint32_t reg);
