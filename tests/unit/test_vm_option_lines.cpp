// The VM options file's line rules, the option directives, the bounds of one
// run's reading, the mark of the web and device names.
#include "jvmlaunch/vm_option_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The pieces readOptionLine takes from a file holding `text`: each line and
// the bytes it consumed.
std::vector<std::pair<std::string, size_t>> piecesOf(const std::string& text) {
  // tmpfile opens in binary mode, so CR and zero bytes come back as written, and the file goes
  // when it is closed.
  std::FILE* file = std::tmpfile();
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void; the next line does
  // the leaving.
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  std::fwrite(text.data(), 1, text.size(), file);
  // A stream that was written to must be repositioned before it is read.
  std::rewind(file);
  std::vector<std::pair<std::string, size_t>> pieces;
  // Starts non-empty to show that readOptionLine replaces the text and does not append to it.
  std::string line = "stale";
  size_t consumed = 0;
  while (readOptionLine(file, line, consumed)) pieces.emplace_back(line, consumed);
  std::fclose(file);
  return pieces;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (const auto& piece : piecesOf(text)) lines.push_back(piece.first);
  return lines;
}

// ASCII text as UTF-16LE bytes.
std::string utf16le(const std::string& ascii) {
  std::string bytes;
  // The zero high byte is right for ASCII only. The braces build a string of two characters, so
  // the zero is kept.
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// The options a file's text yields, as the reader takes them.
std::vector<std::string> optionsOf(const std::string& text) {
  std::vector<std::string> options;
  // The line is a copy because normaliseOptionLine edits it in place; its result says whether an
  // option is left.
  for (std::string line : linesOf(text))
    if (normaliseOptionLine(line)) options.push_back(line);
  return options;
}

}  // namespace

// Blanks go before the test for '#', so an indented comment is still a comment. The blank inside
// -Dfoo=a b stays.
TEST(VmOptionLines, BlanksCommentsAndEmptyLinesAreDropped) {
  std::string text = "  -Xmx512m  \n# comment\n   # indented comment\n\n-Dfoo=a b\n";
  EXPECT_EQ(optionsOf(text), (std::vector<std::string>{"-Xmx512m", "-Dfoo=a b"}));
}

// readOptionLine hands the line end on with the piece; normaliseOptionLine is what strips it.
TEST(VmOptionLines, LineEndsDoNotMatter) {
  const std::vector<std::string> expected{"-Xmx1g", "-Da=1"};
  EXPECT_EQ(optionsOf("-Xmx1g\n-Da=1\n"), expected);
  EXPECT_EQ(optionsOf("-Xmx1g\r\n-Da=1\r\n"), expected);
  EXPECT_EQ(optionsOf("-Xmx1g\r\r\n-Da=1"), expected) << "every CR at the end goes, the last line needs no end";
}

// Only blanks are trimmed, so a tab before '#' keeps the line from being a comment.
TEST(VmOptionLines, TabsAreOrdinaryCharacters) {
  EXPECT_EQ(optionsOf("\t-Xmx1g\t\n"), std::vector<std::string>{"\t-Xmx1g\t"});
  EXPECT_EQ(optionsOf("\t# not a comment\n"), std::vector<std::string>{"\t# not a comment"});
}

TEST(VmOptionLines, LongLinesAreCutInPiecesOf8191) {
  // 16392 characters give pieces of 8191, 8191 and 10, the last one with the line feed.
  std::string longLine(8191 * 2 + 10, 'x');
  std::vector<std::string> lines = linesOf(longLine + "\n-Da=1\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 8191u);
  EXPECT_EQ(lines[1].size(), 8191u);
  EXPECT_EQ(lines[2], std::string(10, 'x') + "\n");
  EXPECT_EQ(lines[3], "-Da=1\n");
  // Exactly 8191 characters and the line feed: the feed alone makes an empty piece.
  std::vector<std::string> exact = linesOf(std::string(8191, 'y') + "\nz");
  ASSERT_EQ(exact.size(), 3u);
  EXPECT_EQ(exact[1], "\n");
  EXPECT_EQ(exact[2], "z");
  // The piece that holds only the line feed normalises to nothing, so a line of exactly 8191
  // characters yields one option and no empty one.
  EXPECT_EQ(optionsOf(std::string(8191, 'y') + "\nz"), (std::vector<std::string>{std::string(8191, 'y'), "z"}));
}

TEST(VmOptionLines, EveryByteReadIsCountedAndAZeroByteEndsTheLine) {
  // Texts with zero bytes are built with their length, since a plain literal would end at the
  // first zero. In the second row the line is cut to 7 characters but counts 7 + 1 + 8 + 1 = 17
  // bytes, so what the zero hides still uses up the byte bound.
  struct {
    std::string text;
    std::vector<std::pair<std::string, size_t>> pieces;
  } cases[] = {
      {"-Da=1\n-Db=2", {{"-Da=1\n", 6}, {"-Db=2", 5}}},
      {std::string("-Dnul=1\0-Dhidden\n-Dc=3\n", 23), {{"-Dnul=1", 17}, {"-Dc=3\n", 6}}},
      {std::string("\0\n", 2), {{"", 2}}},
      {std::string("ab\0", 3), {{"ab", 3}}},
      {std::string("\0\0\0", 3), {{"", 3}}},
      // A file of zero bytes: pieces of 8191 bytes that hold no line.
      {std::string(8191 * 2 + 5, '\0'), {{"", 8191}, {"", 8191}, {"", 5}}},
      {std::string(8190, 'q') + std::string("\0\n", 2), {{std::string(8190, 'q'), 8191}, {"\n", 1}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // Shortened so that a failing row of thousands of characters stays readable.
    SCOPED_TRACE(c.text.substr(0, 40));
    // An empty line is no sign of the end: a file of zeros gives empty lines with bytes consumed,
    // an empty file gives no piece at all.
    EXPECT_EQ(piecesOf(c.text), c.pieces);
  }
}

// Each budget reaches one bound exactly, which is still allowed, and is refused on the next
// request. stoppedBy keeps the first bound that was hit, and from then on the other requests fail
// too.
TEST(VmOptionLines, BoundsStopTheRunOnceAndForGood) {
  OptionFileBudget lines;
  for (size_t i = 0; i < kMaxOptionFileLines; ++i) ASSERT_TRUE(takeOptionLine(lines, 1)) << i;
  EXPECT_FALSE(takeOptionLine(lines, 1));
  EXPECT_EQ(lines.stoppedBy, OptionFileBound::Lines);
  // Stopped is stopped, whatever is asked next.
  EXPECT_FALSE(takeOption(lines));
  EXPECT_FALSE(takeOptionInclude(lines));
  EXPECT_EQ(lines.stoppedBy, OptionFileBound::Lines);

  OptionFileBudget bytes;
  EXPECT_TRUE(takeOptionLine(bytes, kMaxOptionFileBytes - 10));
  // Reaches kMaxOptionFileBytes to the byte, which still passes; the single byte after it does
  // not.
  EXPECT_TRUE(takeOptionLine(bytes, 10));
  EXPECT_FALSE(takeOptionLine(bytes, 1));
  EXPECT_EQ(bytes.stoppedBy, OptionFileBound::Bytes);

  OptionFileBudget options;
  for (size_t i = 0; i < kMaxOptionFileOptions; ++i) ASSERT_TRUE(takeOption(options)) << i;
  EXPECT_TRUE(takeOptionLine(options, 5)) << "lines are counted apart";
  EXPECT_FALSE(takeOption(options));
  EXPECT_EQ(options.stoppedBy, OptionFileBound::Options);
  EXPECT_FALSE(takeOptionLine(options, 5));

  OptionFileBudget includes;
  for (size_t i = 0; i < kMaxOptionIncludes; ++i) ASSERT_TRUE(takeOptionInclude(includes)) << i;
  EXPECT_FALSE(takeOptionInclude(includes));
  EXPECT_EQ(includes.stoppedBy, OptionFileBound::Includes);

  // The figures are written out and not built from the constants, so a changed limit or wording
  // has to be changed here as well.
  EXPECT_EQ(optionFileBoundText(OptionFileBound::Bytes), "4194304 bytes");
  EXPECT_EQ(optionFileBoundText(OptionFileBound::Lines), "100000 lines");
  EXPECT_EQ(optionFileBoundText(OptionFileBound::Options), "5000 options");
  EXPECT_EQ(optionFileBoundText(OptionFileBound::Includes), "64 includes");
  EXPECT_EQ(optionFileBoundText(OptionFileBound::None), "");
}

TEST(VmOptionLines, ZoneIdentifierStreams) {
  // Section and key match in any case and with blanks around them, and the number ends at the
  // first non-digit, so 3x gives 3. The last two bytes of the UTF-16 row with -1 form U+2633,
  // whose low byte is '3': dropping high bytes would wrongly read zone 3. Without a usable entry
  // the result is -1.
  struct {
    std::string stream;
    int zone;
  } cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\nHostUrl=https://example.com/x\r\n", 3},
      {"[ZoneTransfer]\nZoneId=4\n", 4},
      {"[ZoneTransfer]\r\nZoneId=2\r\n", 2},
      {"[ZoneTransfer]\r\nZoneId=0\r\n", 0},
      {"  [ zonetransfer ]  \r\n  zoneid  =  3  \r\n", 3},
      {"[ZONETRANSFER]\r\nZONEID=3x\r\n", 3},
      {"[ZoneTransfer]\r\nHostUrl=about:internet\r\nZoneId=3", 3},
      {"\xEF\xBB\xBF[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"\xFF\xFE" + utf16le("[ZoneTransfer]\r\nZoneId=3\r\n"), 3},
      {"\xFF\xFE" + utf16le("[ZoneTransfer]\r\nZoneId=") + "\x33\x26", -1},
      // The first entry counts; another section's entry does not.
      {"[ZoneTransfer]\r\nZoneId=3\r\nZoneId=0\r\n", 3},
      {"[Other]\r\nZoneId=3\r\n[ZoneTransfer]\r\nZoneId=1\r\n", 1},
      {"[Other]\r\nZoneId=3\r\n", -1},
      {"ZoneId=3\r\n", -1},
      {"[ZoneTransfer]\r\nZoneId=\r\n", -1},
      {"[ZoneTransfer]\r\nZoneIdentifier=3\r\n", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    EXPECT_EQ(zoneIdentifierZone(c.stream), c.zone);
  }
  EXPECT_TRUE(isDownloadedZone(3));
  EXPECT_TRUE(isDownloadedZone(4));
  // -1, the result for a stream without a zone, must not count as downloaded.
  for (int zone : {-1, 0, 1, 2, 5}) EXPECT_FALSE(isDownloadedZone(zone)) << zone;
}

TEST(VmOptionLines, DeviceNamesInPaths) {
  // A name counts in any folder of the path, in either case, with both kinds of slash, and up to
  // its dot: AUX.vmoptions and com1. are devices. It must match whole, so COM10 and auxiliary are
  // ordinary names.
  struct {
    const char* path;
    bool device;
  } cases[] = {
      {"COM1", true},
      {"aux", true},
      {"C:\\setup\\AUX.vmoptions", true},
      {"Z:\\home\\x\\com1.", true},
      {"\\\\.\\CON", true},
      {"C:/x/nul.txt", true},
      {"C:\\x\\lpt9\\extra.vmoptions", true},
      {"C:\\x\\COM10", false},
      {"C:\\x\\auxiliary.vmoptions", false},
      {"Z:\\dev\\zero", false},
      {"C:\\setup\\setup.vmoptions", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathNamesDevice(c.path), c.device);
  }
}

TEST(VmOptionLines, DirectivesNeedTheirBlank) {
  // The directive includes exactly one blank. Without it the text is an ordinary option, and a
  // second blank belongs to the value, as in " two blanks". Case matters: -CLASSPATH is no
  // directive.
  struct {
    const char* text;
    OptionKind kind;
    const char* value;
  } cases[] = {
      {"-include-options extra.vmoptions", OptionKind::Include, "extra.vmoptions"},
      {"-include-options", OptionKind::Option, "-include-options"},
      {"-include-optionsx", OptionKind::Option, "-include-optionsx"},
      {"-classpath lib\\a.jar", OptionKind::ClassPathReplace, "lib\\a.jar"},
      {"-classpath ", OptionKind::ClassPathReplace, ""},
      {"-classpath/p boot.jar", OptionKind::ClassPathPrepend, "boot.jar"},
      {"-classpath/a lib\\x.jar", OptionKind::ClassPathAppend, "lib\\x.jar"},
      {"-classpath/a", OptionKind::Option, "-classpath/a"},
      {"-CLASSPATH x", OptionKind::Option, "-CLASSPATH x"},
      {"-classpath  two blanks", OptionKind::ClassPathReplace, " two blanks"},
      {"-Xmx1g", OptionKind::Option, "-Xmx1g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value;
    EXPECT_EQ(classifyOption(c.text, value), c.kind);
    // For an ordinary option the value is the whole text, unchanged.
    EXPECT_EQ(value, c.value);
  }
}
