/*
 * Finds the payload start and the machine type in an image held in memory, by the same offsets and
 * formulas that the launcher applies to the file. Offsets taken from the image are checked against
 * its size before they are followed, and the output is written only once all checks have passed.
 */
#include "media/pe_layout.h"

#include "base/little_endian.h"

namespace {

// A signed 16- or 32-bit value at `at`; false when it lies outside the image.
bool readLe(const uint8_t* image, uint64_t size, int64_t at, int width, int64_t& value) {
  // The sign is tested before the cast, which would turn a negative offset into a huge one. A
  // 4-byte value at 62 of a 64-byte image is refused, as 66 > 64.
  if (at < 0 || static_cast<uint64_t>(at) + width > size) return false;
  value = width == 2 ? static_cast<int16_t>(readLe16(image + at)) : static_cast<int32_t>(readLe32(image + at));
  return true;
}

}  // namespace

bool readPeLayout(const uint8_t* image, uint64_t size, PeLayout& out, std::string& error) {
  if (size < 64 || image[0] != 'M' || image[1] != 'Z') {
    error = "not a PE executable (no MZ header)";
    return false;
  }
  int64_t e = 0, n = 0, h = 0, raw = 0, ptr = 0;
  // Room for 24 bytes from E also covers the fields at E + 6 and E + 20, so the two reads after
  // this test cannot fail.
  if (!readLe(image, size, pe::kPeOffsetAt, 4, e) || e < 0 || static_cast<uint64_t>(e) + pe::kSectionTableAt > size ||
      image[e] != 'P' || image[e + 1] != 'E' || image[e + 2] != 0 || image[e + 3] != 0) {
    error = "not a PE executable (no PE signature)";
    return false;
  }
  readLe(image, size, e + pe::kSectionCountAt, 2, n);
  readLe(image, size, e + pe::kOptionalHeaderSizeAt, 2, h);
  // The count is read as signed, so 0x8000 and above are refused here as well.
  if (n <= 0) {
    error = "PE executable without sections";
    return false;
  }
  int64_t s = pe::lastSectionHeaderAt(e, h, n);
  if (!readLe(image, size, s + pe::kRawDataSizeAt, 4, raw) || !readLe(image, size, s + pe::kRawDataOffsetAt, 4, ptr)) {
    error = "PE section table lies outside the file";
    return false;
  }
  out.peOffset = static_cast<int32_t>(e);
  out.sectionCount = static_cast<int16_t>(n);
  out.optionalHeaderSize = static_cast<int16_t>(h);
  out.lastSectionHeader = s;
  out.rawDataSize = static_cast<int32_t>(raw);
  out.rawDataOffset = static_cast<int32_t>(ptr);
  out.payloadStart = pe::payloadStartAt(out.rawDataOffset, out.rawDataSize);
  return true;
}

bool readPeMachine(const uint8_t* image, uint64_t size, uint16_t& machine) {
  int64_t e = 0;
  // The order matters: each bound is tested before the bytes it covers are touched. Only E + 6
  // bytes are needed here, fewer than readPeLayout asks for.
  if (size < 64 || image[0] != 'M' || image[1] != 'Z' || !readLe(image, size, pe::kPeOffsetAt, 4, e) || e < 0 ||
      static_cast<uint64_t>(e) + pe::kMachineAt + 2 > size || image[e] != 'P' || image[e + 1] != 'E' ||
      image[e + 2] != 0 || image[e + 3] != 0)
    return false;
  machine = readLe16(image + e + pe::kMachineAt);
  return true;
}
