// Little-endian integers from bytes, as the payload and the PE headers store them.
#pragma once
#include <cstdint>

inline uint16_t readLe16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

inline uint32_t readLe32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t readLe64(const uint8_t* b) {
  return static_cast<uint64_t>(readLe32(b)) | (static_cast<uint64_t>(readLe32(b + 4)) << 32);
}

// Appends `value` in `width` little-endian bytes to a byte container.
template <typename Bytes>
void appendLe(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<typename Bytes::value_type>((value >> (8 * i)) & 0xFF));
}
