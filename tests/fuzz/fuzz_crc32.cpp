// The folding CRC against zlib's crc32 over arbitrary bytes: the first four
// bytes give the starting register and the cut into two calls, the rest is
// the data. Any difference aborts.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/crc32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t start = 0;
  std::memcpy(&start, data, 4);
  const uint8_t* p = data + 4;
  size_t n = size - 4;
  size_t cut = n == 0 ? 0 : start % (n + 1);
  uLong expected = crc32(start, p, static_cast<uInt>(n));
  uint32_t whole = ~crcUpdateFolding(~start, p, n);
  uint32_t twoCalls = ~crcUpdateFolding(crcUpdateFolding(~start, p, cut), p + cut, n - cut);
  uint32_t update = ~crcUpdate(~start, p, n);
  if (whole != expected || twoCalls != expected || update != expected) std::abort();
  return 0;
}
