// Scrambling of the included files' content: one XOR for every byte, whatever
// the length and the alignment of the run.
#include "media/scrambling.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/payload_format.h"

TEST(Descramble, IsItsOwnInverseAtEveryLengthAndAlignment) {
  std::vector<unsigned char> plain(37);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
  for (size_t start = 0; start < 4; ++start) {
    for (size_t length = 0; start + length <= plain.size(); ++length) {
      std::vector<unsigned char> bytes = plain;
      descrambleBytes(bytes.data() + start, length);
      for (size_t i = 0; i < bytes.size(); ++i) {
        bool inside = i >= start && i < start + length;
        ASSERT_EQ(bytes[i], inside ? (plain[i] ^ payload::kScrambleByte) : plain[i]) << start << " " << length;
      }
      descrambleBytes(bytes.data() + start, length);
      ASSERT_EQ(bytes, plain);
    }
  }
}
