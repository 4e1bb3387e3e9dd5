/*
 * Builds payload tables in memory and reads them back from a MemorySource. The readers run in
 * sequence on one source: the header, then the narrow and wide entries, then the language
 * sections, each starting where the one before stopped. Results go either into a ConfigTable,
 * which applyConfigTable later merges into a LauncherConfig for a locale, or through a
 * ConfigApplier straight into the config. When a reader returns false, ReadError tells which kind
 * of read failed, and several tests also check how far the source had advanced.
 */
#include "media/config_table.h"

#include <gtest/gtest.h>

#include "media/payload_format.h"
#include "support/table_bytes.h"

namespace {

// Narrow entries come first, then wide ones, each group led by its count and each entry by its
// key. Key 122 appears twice on purpose. The section count is left out, so a caller has to append
// it before reading sections.
TableBytes sampleTable() {
  TableBytes t;
  t.i32(3).i32(122).str("com.example.Main").i32(107).str("1").i32(122).str("com.example.Later");
  t.i32(2).i32(20013).wstr(u"Setup").i32(20016).wstr(u"Beschädigt – 日本");
  return t;
}

TEST(ConfigTable, ReadsHeaderEntriesAndSections) {
  TableBytes t;
  // The header takes 20 bytes: magic, checksum flag and CRC at 4 each, then the covered length at
  // 8.
  t.i32(static_cast<int32_t>(payload::kMagic)).i32(1).i32(static_cast<int32_t>(0xDEADBEEF)).i64(1234);
  TableBytes table = sampleTable();
  t.bytes.insert(t.bytes.end(), table.bytes.begin(), table.bytes.end());
  // Each section is a locale prefix, an entry count and wide entries. Order matters, because a
  // later matching section overrides an earlier one: "de" stands before "de_CH".
  t.i32(4);
  t.str("de").i32(1).i32(20013).wstr(u"Einrichtung");
  t.str("de_AT").i32(1).i32(20013).wstr(u"Österreich");
  t.str("").i32(1).i32(20099).wstr(u"added");
  t.str("de_CH").i32(2).i32(20013).wstr(u"Schweiz").i32(20016).wstr(u"kaputt");
  t.raw({0xAA});  // first byte of the included files

  MemorySource src(t.bytes);
  PayloadHeader header;
  ConfigTable parsed;
  ReadError error;
  ASSERT_TRUE(readPayloadHeader(src, header, error));
  EXPECT_EQ(header.checksumFlag, 1);
  EXPECT_EQ(header.crc, 0xDEADBEEFu);
  EXPECT_EQ(header.coveredLength, 1234);
  ASSERT_TRUE(readTableEntries(src, parsed, error));
  ASSERT_TRUE(readLanguageSections(src, parsed, error));
  // The readers must stop right before the 0xAA; reading ahead would lose the start of the data
  // that follows.
  EXPECT_EQ(src.position(), t.bytes.size() - 1);
  ASSERT_EQ(parsed.sections.size(), 4u);

  struct {
    const char* locale;
    std::u16string caption;
    std::u16string corrupted;
  } cases[] = {
      {"en", u"Setup", u"Beschädigt – 日本"},
      {"de", u"Einrichtung", u"Beschädigt – 日本"},
      {"de_DE", u"Einrichtung", u"Beschädigt – 日本"},
      {"de_AT", u"Österreich", u"Beschädigt – 日本"},
      {"de_CH", u"Schweiz", u"kaputt"},
  };
  for (const auto& c : cases) {
    LauncherConfig config;
    // For "de_AT" the caption goes from "Setup" to "Einrichtung" by the "de" section and then to
    // "Österreich" by its own. The section with the empty prefix applies to each locale here.
    applyConfigTable(parsed, c.locale, config);
    EXPECT_EQ(config.wide[20013], c.caption) << c.locale;
    EXPECT_EQ(config.wide[20016], c.corrupted) << c.locale;
    EXPECT_EQ(config.wide[20099], u"added") << c.locale;
    EXPECT_EQ(config.narrow[122], "com.example.Later") << "a key read twice keeps the later value";
  }
}

TEST(ConfigTable, WrongMagic) {
  // The header has its full length, so the failure can come from the magic alone and not from a
  // short read.
  MemorySource src(TableBytes().i32(0x12345678).i32(0).i32(0).i64(0).bytes);
  PayloadHeader header;
  ReadError error;
  EXPECT_FALSE(readPayloadHeader(src, header, error));
  EXPECT_EQ(error.what, ReadFailure::Magic);
  EXPECT_STREQ(readFailureMessage(error.what), "Internal Error: magic");
}

TEST(ConfigTable, OddWideByteCountDropsLastByte) {
  TableBytes t;
  // Five bytes hold two whole units and one odd byte. That byte is dropped from the text but still
  // consumed; otherwise the section count after it would be read one byte too early.
  t.i32(0).i32(1).i32(20013).i32(5).raw({'A', 0, 'B', 0, 'C'}).i32(0);
  MemorySource src(t.bytes);
  ConfigTable parsed;
  ReadError error;
  ASSERT_TRUE(readTableEntries(src, parsed, error));
  ASSERT_TRUE(readLanguageSections(src, parsed, error));
  EXPECT_EQ(parsed.wide.at(0).second, u"AB");
  EXPECT_EQ(src.position(), t.bytes.size());
}

TEST(ConfigTable, NonPositiveCountsMeanNoEntries) {
  // The three numbers are the narrow, wide and section counts.
  MemorySource src(TableBytes().i32(-5).i32(0).i32(-1).bytes);
  ConfigTable parsed;
  ReadError error;
  ASSERT_TRUE(readTableEntries(src, parsed, error));
  ASSERT_TRUE(readLanguageSections(src, parsed, error));
  EXPECT_TRUE(parsed.narrow.empty());
  EXPECT_TRUE(parsed.sections.empty());
}

// Every cut of a valid table fails with the reader that was interrupted.
TEST(ConfigTable, TruncationNamesTheInterruptedReader) {
  TableBytes t = sampleTable();
  t.i32(1).str("de").i32(1).i32(20013).wstr(u"X");
  size_t full = t.bytes.size();
  int failures = 0;
  // The loop stops short of `full`, since the uncut table is valid.
  for (size_t cut = 0; cut < full; ++cut) {
    MemorySource src(t.bytes.data(), cut);
    ConfigTable parsed;
    ReadError error;
    bool ok = readTableEntries(src, parsed, error) && readLanguageSections(src, parsed, error);
    EXPECT_FALSE(ok) << cut;
    EXPECT_NE(error.what, ReadFailure::None);
    EXPECT_NE(error.what, ReadFailure::Magic);
    // A count refused for lack of bytes reports ReadInt too, so this bound has to hold for that
    // case as well.
    if (error.what == ReadFailure::ReadInt) EXPECT_LT(error.bytesRead, 4u);
    ++failures;
  }
  EXPECT_EQ(failures, static_cast<int>(full));
  // The string reader, not readInt, reports a cut inside the third entry's text
  // (the three entries' minimum of 24 bytes is there).
  MemorySource src(t.bytes.data(), 4 + (4 + 4 + 16) + (4 + 4 + 1) + 4 + 4 + 5);
  // The cut leaves 50 bytes: 4 for the count, 24 and 9 for two whole entries, then key, length and
  // 5 of the 17 characters.
  ConfigTable parsed;
  ReadError error;
  EXPECT_FALSE(readTableEntries(src, parsed, error));
  EXPECT_EQ(error.what, ReadFailure::ReadString);
  // Fewer bytes than the count's entries need: the count fails at once.
  MemorySource shortSrc(t.bytes.data(), 4 + 4 + 4 + 5);
  // Only 13 bytes follow the count, where three entries need at least 3 * 8 = 24: a key and a
  // length each.
  EXPECT_FALSE(readTableEntries(shortSrc, parsed, error));
  EXPECT_EQ(error.what, ReadFailure::ReadInt);
  EXPECT_EQ(shortSrc.position(), 4u);
}

// Negative lengths fail as the reader of that text, not as an integer error. In the last case the
// bytes hold one whole entry, yet the count of 0x7FFFFFFF is refused.
TEST(ConfigTable, HugeOrNegativeLengthsAreShortReads) {
  struct {
    TableBytes bytes;
    ReadFailure expected;
  } cases[] = {
      {TableBytes().i32(1).i32(122).i32(0x7FFFFFFF).raw({'a', 'b'}), ReadFailure::ReadString},
      {TableBytes().i32(1).i32(122).i32(-3), ReadFailure::ReadString},
      {TableBytes().i32(0).i32(1).i32(20013).i32(0x7FFFFFF0), ReadFailure::ReadWString},
      {TableBytes().i32(0).i32(1).i32(20013).i32(-2), ReadFailure::ReadWString},
      {TableBytes().i32(0x7FFFFFFF).i32(1).str("x"), ReadFailure::ReadInt},
  };
  for (auto& c : cases) {
    MemorySource src(c.bytes.bytes);
    ConfigTable parsed;
    ReadError error;
    EXPECT_FALSE(readTableEntries(src, parsed, error));
    EXPECT_EQ(error.what, c.expected);
  }
}

// A length or count that the remaining bytes cannot hold fails before
// anything is read or allocated for it.
TEST(ConfigTable, LengthsAndCountsAreBoundedByWhatRemains) {
  // The filler of 1048576 bytes makes plenty of data available, so the limits are tested against a
  // real remainder. A length of 1048577 is already too much. So is a count of 1 << 18, whose
  // entries need at least 2097152 bytes. For 0x40000000 entries the product with 8 is a multiple
  // of 2^32 and would be 0 in 32-bit arithmetic.
  std::vector<uint8_t> filler(1 << 20, 0);
  struct {
    TableBytes bytes;
    ReadFailure expected;
    size_t consumed;
  } cases[] = {
      {TableBytes().i32(1).i32(122).i32(0x7FFFFFFF), ReadFailure::ReadString, 12},
      {TableBytes().i32(1).i32(122).i32((1 << 20) + 1), ReadFailure::ReadString, 12},
      {TableBytes().i32(0).i32(1).i32(20013).i32(0x7FFFFFFE), ReadFailure::ReadWString, 16},
      {TableBytes().i32(0x7FFFFFFF), ReadFailure::ReadInt, 4},
      {TableBytes().i32(1 << (17 + 1)), ReadFailure::ReadInt, 4},
      {TableBytes().i32(0).i32(0x40000000), ReadFailure::ReadInt, 8},
  };
  for (auto& c : cases) {
    c.bytes.bytes.insert(c.bytes.bytes.end(), filler.begin(), filler.end());
    MemorySource src(c.bytes.bytes);
    ConfigTable parsed;
    ReadError error;
    EXPECT_FALSE(readTableEntries(src, parsed, error));
    EXPECT_EQ(error.what, c.expected);
    // The source stops right after the refused number: 12 bytes are narrow count, key and length,
    // and 16 include the wide count before them.
    EXPECT_EQ(src.position(), c.consumed);
  }
  // Exactly what remains is fine.
  MemorySource src(TableBytes().i32(1).i32(122).i32(3).raw({'a', 'b', 'c'}).i32(0).bytes);
  ConfigTable parsed;
  ReadError error;
  ASSERT_TRUE(readTableEntries(src, parsed, error));
  EXPECT_EQ(parsed.narrow.at(0).second, "abc");
  // The same bound holds for the entry count inside a section; here nothing follows the count at
  // all.
  MemorySource sections(TableBytes().i32(1).str("de").i32(0x20000000).bytes);
  EXPECT_FALSE(readLanguageSections(sections, parsed, error));
  EXPECT_EQ(error.what, ReadFailure::ReadInt);
}

// Entries go straight into the maps: a key read again replaces its value,
// so a table of many entries of one key costs one entry.
TEST(ConfigTable, ApplierStoresEachEntryAsItIsRead) {
  TableBytes t;
  const int count = 200000;
  // The extra entry is key 8, which shows that replacing key 7 leaves other keys alone.
  t.i32(count + 1);
  for (int i = 0; i < count; ++i) t.i32(7).str(std::to_string(i));
  t.i32(8).str("eight");
  t.i32(2).i32(20013).wstr(u"A").i32(20013).wstr(u"B");
  // The explicit length 5 keeps the zero and the "xx" behind it in the prefix; a plain literal
  // would end at the zero.
  t.i32(3).str(std::string("de\0xx", 5)).i32(1).i32(20013).wstr(u"de text");
  t.str("fr").i32(1).i32(20013).wstr(u"fr text").str("").i32(1).i32(20016).wstr(u"all");
  MemorySource src(t.bytes);
  LauncherConfig config;
  ConfigApplier applier(config, "");
  ReadError error;
  ASSERT_TRUE(readTableEntries(src, applier, error));
  // The locale has to be set before the sections are read, because the applier keeps no sections
  // to match afterwards. The entries before them do not depend on it.
  applier.setLocale("de_CH");
  ASSERT_TRUE(readLanguageSections(src, applier, error));
  EXPECT_EQ(config.narrow.size(), 2u);
  EXPECT_EQ(config.narrow.at(7), std::to_string(count - 1));
  EXPECT_EQ(config.wide.at(20013), u"de text") << "the prefix is the text before its zero";
  EXPECT_EQ(config.wide.at(20016), u"all");
}

// A prefix starting with a zero counts as empty and so matches "fr". A prefix longer than the
// locale does not match: "de_CH" against "de".
TEST(ConfigTable, SectionPrefixIsZeroTerminatedText) {
  struct {
    std::string prefix;
    const char* locale;
    bool matches;
  } cases[] = {
      {"de", "de_CH", true},           {"de", "de", true},           {"de_AT", "de_DE", false},
      {"", "fr", true},                {std::string("de\0", 3), "de_CH", true},
      {std::string("de\0AT", 5), "de", true}, {std::string("\0de", 3), "fr", true},
      {"de_CH", "de", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(sectionMatches(c.prefix, c.locale), c.matches);
  }
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit, so "- 1" gives 0. Values out of range are held at the 32-bit limits; the lowest is
// written as a subtraction because 2147483648 does not fit an int.
TEST(ConfigTable, ParseConfigIntIsAtoi) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", 0},      {"12", 12},  {"  7", 7},         {"-4", -4},      {"+9", 9},
      {"15abc", 15}, {"abc", 0}, {"1 2", 1},         {"- 1", 0},      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parseConfigInt(text), value) << text;
}

}  // namespace
