#include "media/crc32.h"

#include <gtest/gtest.h>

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

}  // namespace
