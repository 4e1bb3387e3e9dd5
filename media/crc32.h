// CRC-32 of IEEE 802.3 / gzip / PNG (reflected polynomial 0xEDB88320), as a
// running register: crcFinal(crcUpdate(crcInit(), "123456789", 9)) == 0xCBF43926.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crcInit();
// Folds 64 bytes at a time with carry-less multiplication where the processor
// has it (PCLMULQDQ, asked for once with CPUID), else zlib's crc32.
uint32_t crcUpdate(uint32_t reg, const void* bytes, size_t count);
uint32_t crcFinal(uint32_t reg);

// The two ways crcUpdate goes, for the tests that compare them: the folding
// one only where crcFoldingAvailable() is true.
bool crcFoldingAvailable();
uint32_t crcUpdateFolding(uint32_t reg, const void* bytes, size_t count);
uint32_t crcUpdateTable(uint32_t reg, const void* bytes, size_t count);
