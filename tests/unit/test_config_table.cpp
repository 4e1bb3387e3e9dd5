#include "media/config_table.h"

#include <gtest/gtest.h>

#include "media/payload_format.h"
#include "support/table_bytes.h"

namespace {

TableBytes sampleTable() {
  TableBytes t;
  t.i32(3).i32(122).str("com.example.Main").i32(107).str("1").i32(122).str("com.example.Later");
  t.i32(2).i32(20013).wstr(u"Setup").i32(20016).wstr(u"Beschädigt – 日本");
  return t;
}

TEST(ConfigTable, ReadsHeaderEntriesAndSections) {
  TableBytes t;
  t.i32(static_cast<int32_t>(payload::kMagic)).i32(1).i32(static_cast<int32_t>(0xDEADBEEF)).i64(1234);
  TableBytes table = sampleTable();
  t.bytes.insert(t.bytes.end(), table.bytes.begin(), table.bytes.end());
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
    applyConfigTable(parsed, c.locale, config);
    EXPECT_EQ(config.wide[20013], c.caption) << c.locale;
    EXPECT_EQ(config.wide[20016], c.corrupted) << c.locale;
    EXPECT_EQ(config.wide[20099], u"added") << c.locale;
    EXPECT_EQ(config.narrow[122], "com.example.Later") << "a key read twice keeps the later value";
  }
}

TEST(ConfigTable, WrongMagic) {
  MemorySource src(TableBytes().i32(0x12345678).i32(0).i32(0).i64(0).bytes);
  PayloadHeader header;
  ReadError error;
  EXPECT_FALSE(readPayloadHeader(src, header, error));
  EXPECT_EQ(error.what, ReadFailure::Magic);
  EXPECT_STREQ(readFailureMessage(error.what), "Internal Error: magic");
}

TEST(ConfigTable, OddWideByteCountDropsLastByte) {
  TableBytes t;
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
  for (size_t cut = 0; cut < full; ++cut) {
    MemorySource src(t.bytes.data(), cut);
    ConfigTable parsed;
    ReadError error;
    bool ok = readTableEntries(src, parsed, error) && readLanguageSections(src, parsed, error);
    EXPECT_FALSE(ok) << cut;
    EXPECT_NE(error.what, ReadFailure::None);
    EXPECT_NE(error.what, ReadFailure::Magic);
    if (error.what == ReadFailure::ReadInt) EXPECT_LT(error.bytesRead, 4u);
    ++failures;
  }
  EXPECT_EQ(failures, static_cast<int>(full));
  // The string reader, not readInt, reports a cut inside the main class's text.
  MemorySource src(t.bytes.data(), 4 + 4 + 4 + 5);
  ConfigTable parsed;
  ReadError error;
  EXPECT_FALSE(readTableEntries(src, parsed, error));
  EXPECT_EQ(error.what, ReadFailure::ReadString);
}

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

TEST(ConfigTable, ParseConfigIntIsAtoi) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", 0},      {"12", 12},  {"  7", 7},         {"-4", -4},      {"+9", 9},
      {"15abc", 15}, {"abc", 0}, {"1 2", 1},         {"- 1", 0},      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parseConfigInt(text), value) << text;
}

}  // namespace
