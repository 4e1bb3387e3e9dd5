/*
 * Checks decoding to UTF-8 and encoding back for single-byte and double-byte code pages, the
 * replacement character for bytes that cannot be decoded, and which code page numbers count as
 * known.
 */
#include "tools/mediabuild/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, DecodesWhatItEncodes) {
  struct Case {
    int codePage;
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {1252, "Gr\xF6\xDF" "e \x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},
      {932, "\x93\xFA\x96\x7B\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {28591, "\xE9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(decodeFromCodePage(c.bytes, c.codePage), c.utf8);
    std::string back;
    ASSERT_TRUE(encodeToCodePage(c.utf8, c.codePage, back));
    EXPECT_EQ(back, c.bytes);
  }
}

TEST(CodePage, UndecodableBytesBecomeReplacementCharacters) {
  // 0x81 has no character in code page 1252 here; a cut lead byte in 932.
  EXPECT_EQ(decodeFromCodePage("a\x81" "b", 1252), "a\xEF\xBF\xBD" "b");
  // 0x93 is the first half of a two-byte character (0x93 0xFA above); the text ends after it,
  // which gives one U+FFFD.
  EXPECT_EQ(decodeFromCodePage("a\x93", 932), "a\xEF\xBF\xBD");
}

TEST(CodePage, KnownCodePages) {
  for (int cp : {1252, 1250, 1251, 437, 850, 932, 936, 949, 950, 65001}) EXPECT_TRUE(codePageKnown(cp)) << cp;
  for (int cp : {0, -1, 4, 99999}) EXPECT_FALSE(codePageKnown(cp)) << cp;
}

}  // namespace
