#include "media/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The textbook table-driven register, as the payload format defines it.
uint32_t tableCrc(const uint8_t* p, size_t n) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) reg = table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return ~reg;
}

TEST(Crc32, CheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(crcFinal(crcUpdate(crcInit(), text, 9)), 0xCBF43926u);
}

TEST(Crc32, EmptyInputIsComplementOfInitialRegister) {
  EXPECT_EQ(crcFinal(crcUpdate(crcInit(), "", 0)), 0u);
  EXPECT_EQ(crcInit(), 0xFFFFFFFFu);
}

TEST(Crc32, EqualsTableDefinitionInAnyChunking) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(100000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint32_t expected = tableCrc(data.data(), data.size());
  for (size_t chunk : {1u, 7u, 4096u, 16384u, 100000u}) {
    uint32_t reg = crcInit();
    for (size_t at = 0; at < data.size(); at += chunk)
      reg = crcUpdate(reg, data.data() + at, std::min(chunk, data.size() - at));
    EXPECT_EQ(crcFinal(reg), expected) << "chunk " << chunk;
  }
}

// The folding against zlib's crc32, the oracle, for every length up to 4 KiB
// at every alignment within a 16-byte block, from a register that is not the
// initial one as well: the 64-byte start, the four-lane loop, the single-block
// loop and the byte tail all meet every case.
TEST(Crc32, FoldingEqualsZlibForEveryLengthAndAlignment) {
  if (!crcFoldingAvailable()) GTEST_SKIP() << "no PCLMULQDQ on this processor";
  constexpr size_t kLongest = 4096, kAlignments = 16;
  std::mt19937 rng(11);
  std::vector<uint8_t> data(kLongest + kAlignments + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // 16-byte aligned start, whatever the allocator gives.
  uint8_t* base = data.data() + (16 - reinterpret_cast<uintptr_t>(data.data()) % 16) % 16;
  int failures = 0;
  for (size_t align = 0; align < kAlignments; ++align) {
    for (size_t n = 0; n <= kLongest; ++n) {
      const uint8_t* p = base + align;
      for (uint32_t start : {0u, 0x12345678u}) {
        uLong expected = crc32(start, p, static_cast<uInt>(n));
        uint32_t got = ~crcUpdateFolding(~start, p, n);
        if (got != expected && ++failures <= 10)
          ADD_FAILURE() << "length " << n << " alignment " << align << " start " << start << ": " << std::hex << got
                        << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// What the launcher calls takes the folding where the processor has it and
// zlib's function otherwise; both give zlib's value, in any chunking.
TEST(Crc32, UpdateAndTableEqualZlib) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uLong expected = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (size_t chunk : {63u, 64u, 65u, 1000u, 32768u}) {
    uint32_t update = crcInit(), table = crcInit();
    for (size_t at = 0; at < data.size(); at += chunk) {
      size_t n = std::min(chunk, data.size() - at);
      update = crcUpdate(update, data.data() + at, n);
      table = crcUpdateTable(table, data.data() + at, n);
    }
    EXPECT_EQ(crcFinal(update), expected) << "chunk " << chunk;
    EXPECT_EQ(crcFinal(table), expected) << "chunk " << chunk;
  }
}

}  // namespace
