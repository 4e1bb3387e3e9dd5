/*
 * Exercises the conversions between UTF-8, UTF-16 and Windows code pages, and the quoting of text
 * for messages. The tables pair inputs with expected results, with most non-ASCII text spelled as
 * escapes so that the bytes under test are visible. The conversions from UTF-8 return false and
 * describe the failure in `error`, while the one from UTF-16 to UTF-8 has no failure result and
 * substitutes a character instead.
 */
#include "tools/mediabuild/text_encoding.h"

#include <gtest/gtest.h>

namespace {

// Some literals are split, as in "\x9F" "e", because a hex escape takes in each hex digit after it
// and would swallow the letter. For the surrogate pair, 0x1F600 - 0x10000 = 0xF600; its upper ten
// bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
TEST(TextEncoding, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Setup", u"Setup"},
      {"Gr\xC3\xB6\xC3\x9F" "e", {u'G', u'r', 0x00F6, 0x00DF, u'e'}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {0x65E5, 0x672C, 0x8A9E}},
      {"a\xF0\x9F\x98\x80" "b", {u'a', 0xD83D, 0xDE00, u'b'}},  // U+1F600 as a surrogate pair
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},                    // U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::u16string out;
    std::string error;
    ASSERT_TRUE(utf8ToUtf16(c.utf8, out, error)) << error;
    EXPECT_EQ(out, c.utf16);
    // Well-formed text must survive the way back byte for byte.
    EXPECT_EQ(utf16ToUtf8(out), c.utf8);
  }
}

TEST(TextEncoding, MalformedUtf8IsRefused) {
  const char* cases[] = {
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // encoded surrogate
      "\xE6\x97",          // cut short
      "ab\xFF",            // not a lead byte
      "\x80",              // lone continuation byte
      "\xF4\x90\x80\x80",  // above U+10FFFF
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::u16string out;
    std::string error;
    EXPECT_FALSE(utf8ToUtf16(c, out, error));
    EXPECT_NE(error.find("malformed UTF-8"), std::string::npos);
  }
}

TEST(TextEncoding, LoneSurrogateBecomesReplacementCharacter) {
  // The unit after the unpaired 0xD800 is not consumed with it: "b" still follows the three bytes
  // of U+FFFD.
  EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(TextEncoding, Utf16LeBytes) {
  // The explicit length 6 is needed because the expected bytes contain zeros. U+65E5 becomes E5
  // 65, low byte first, and no terminator is added.
  EXPECT_EQ(utf16LeBytes(u"A\u00e9\u65e5"), std::string("A\0\xE9\0\xE5\x65", 6));
}

// Code page 932 uses two bytes for each of these characters, and 65001 is UTF-8 itself, so its
// bytes come back unchanged.
TEST(TextEncoding, CodePageConversion) {
  struct Case {
    int codePage;
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {1252, "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xF6\xDF" "e"},
      {1252, "\xE2\x82\xAC 5", "\x80 5"},  // the euro sign sits at 0x80 in 1252
      {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\x9F"},
      {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\x93\xFA\x96\x7B\x8C\xEA"},
      {65001, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + " " + c.utf8);
    std::string out, error;
    ASSERT_TRUE(utf8ToCodePage(c.utf8, c.codePage, out, error)) << error;
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(TextEncoding, UnrepresentableCharacterIsNamed) {
  struct Case {
    int codePage;
    const char* utf8;
    const char* message;
  } cases[] = {
      {1252, "ok \xE6\x97\xA5\xE6\x9C\xAC", "character U+65E5 is not representable in code page 1252"},
      {1252, "\xF0\x9F\x98\x80", "character U+1F600 is not representable in code page 1252"},
      {1252, "\xC4\x81", "character U+0101 is not representable in code page 1252"},  // no best-fit "a"
      {1251, "Gr\xC3\xB6\xC3\x9F" "e", "character U+00F6 is not representable in code page 1251"},
      {4, "abc", "unsupported code page 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out, error;
    EXPECT_FALSE(utf8ToCodePage(c.utf8, c.codePage, out, error));
    // The whole message is compared: the first character that fails is named by its code point,
    // U+1F600 and not its surrogates, in at least four hex digits.
    EXPECT_EQ(error, c.message);
  }
}

// Backslashes stay single, so a path reads as it was written; a control character without a short
// escape appears as \x and two digits.
TEST(TextEncoding, QuoteTextEscapesControlCharacters) {
  EXPECT_EQ(quoteText("mian_class"), "\"mian_class\"");
  EXPECT_EQ(quoteText("a\nb\tc\x01"), "\"a\\nb\\tc\\x01\"");
  EXPECT_EQ(quoteText("lib\\app.jar"), "\"lib\\app.jar\"");
}

}  // namespace
