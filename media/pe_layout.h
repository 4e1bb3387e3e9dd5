// Where the payload of a media file starts: the end of the raw data of the
// last section, computed from the PE headers alone (not from the file size).
#pragma once
#include <cstdint>
#include <string>

// Where the values of the rule lie: the launcher's reader (media/media_file.cpp)
// seeks to them one by one, readPeLayout takes them from a buffer.
namespace pe {

constexpr int64_t kPeOffsetAt = 60;            // in the file: E, the PE signature's offset
constexpr int64_t kMachineAt = 4;              // from E
constexpr int64_t kSectionCountAt = 6;         // from E
constexpr int64_t kOptionalHeaderSizeAt = 20;  // from E
constexpr int64_t kSectionTableAt = 24;        // from E, plus the optional header's size
constexpr int64_t kSectionHeaderSize = 40;
constexpr int64_t kRawDataSizeAt = 16;         // from a section header: SizeOfRawData
constexpr int64_t kRawDataOffsetAt = 20;       // from a section header: PointerToRawData

// S = E + 24 + H + (N - 1) * 40, the last section header's offset.
constexpr int64_t lastSectionHeaderAt(int64_t peOffset, int64_t optionalHeaderSize, int64_t sectionCount) {
  return peOffset + kSectionTableAt + optionalHeaderSize + (sectionCount - 1) * kSectionHeaderSize;
}

// P = PointerToRawData + SizeOfRawData, both taken as unsigned.
constexpr int64_t payloadStartAt(int32_t rawDataOffset, int32_t rawDataSize) {
  return static_cast<int64_t>(static_cast<uint32_t>(rawDataOffset)) + static_cast<uint32_t>(rawDataSize);
}

}  // namespace pe

struct PeLayout {
  int32_t peOffset = 0;          // E: 32-bit value at file offset 60
  int16_t sectionCount = 0;      // N: 16-bit value at E + 6
  int16_t optionalHeaderSize = 0;  // H: 16-bit value at E + 20
  int64_t lastSectionHeader = 0;   // S = E + 24 + H + (N - 1) * 40
  int32_t rawDataSize = 0;       // 32-bit value at S + 16
  int32_t rawDataOffset = 0;     // 32-bit value at S + 20
  int64_t payloadStart = 0;      // P = rawDataOffset + rawDataSize
};

// Reads the layout from the first `size` bytes of an image. Returns false and
// sets `error` when the bytes are no PE image or the headers point outside them.
bool readPeLayout(const uint8_t* image, uint64_t size, PeLayout& out, std::string& error);

// The machine type of a PE image (the 16-bit value at E + 4: 0x14C for x86,
// 0x8664 for x86-64) from its first `size` bytes; false when they are no PE image.
bool readPeMachine(const uint8_t* image, uint64_t size, uint16_t& machine);
