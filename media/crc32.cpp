#include "media/crc32.h"

#include <zlib.h>

#include <climits>

// zlib's crc32 keeps the register complemented between calls; the register
// here is the raw one, so complement on the way in and out.
uint32_t crcInit() { return 0xFFFFFFFFu; }

uint32_t crcUpdate(uint32_t reg, const void* bytes, size_t count) {
  uLong crc = static_cast<uLong>(~reg & 0xFFFFFFFFu);
  auto* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    uInt chunk = count > UINT_MAX ? UINT_MAX : static_cast<uInt>(count);
    crc = crc32(crc, p, chunk);
    p += chunk;
    count -= chunk;
  }
  return ~static_cast<uint32_t>(crc);
}

uint32_t crcFinal(uint32_t reg) { return ~reg; }
