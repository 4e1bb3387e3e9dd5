#include "media/scrambling.h"

#include <cstdint>
#include <cstring>

#include "media/payload_format.h"

void descrambleBytes(unsigned char* bytes, size_t count) {
  // Four bytes at a time: a byte loop (which the size-optimised build does not
  // vectorise) costs more than the copy itself.
  const uint32_t mask = payload::kScrambleByte * 0x01010101u;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    word ^= mask;
    std::memcpy(bytes + i, &word, 4);
  }
  for (; i < count; ++i) bytes[i] ^= payload::kScrambleByte;
}
