// Layout constants of the payload appended to the media file; the launcher and
// the media-file builder both include this header so they cannot disagree.
#pragma once
#include <cstdint>

namespace payload {

constexpr uint32_t kMagic = 0xE8E413D5u;
// Every byte of an included file's content is stored XOR this value.
constexpr uint8_t kScrambleByte = 0x9D;
// magic, checksum flag, CRC-32, covered length.
constexpr uint32_t kHeaderSize = 20;
// File positions are 32-bit: the payload must end below 2 GiB.
constexpr uint64_t kMaxFileEnd = 0x7FFFFFFFu;

}  // namespace payload
