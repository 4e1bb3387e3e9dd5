// The VM options file's line rules and the option directives.
#include "jvmlaunch/vm_option_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The options a file's text yields, as the reader takes them.
std::vector<std::string> optionsOf(const std::string& text) {
  std::vector<std::string> options;
  for (std::string line : optionFileLines(text))
    if (normaliseOptionLine(line)) options.push_back(line);
  return options;
}

}  // namespace

TEST(VmOptionLines, BlanksCommentsAndEmptyLinesAreDropped) {
  std::string text = "  -Xmx512m  \n# comment\n   # indented comment\n\n-Dfoo=a b\n";
  EXPECT_EQ(optionsOf(text), (std::vector<std::string>{"-Xmx512m", "-Dfoo=a b"}));
}

TEST(VmOptionLines, LineEndsDoNotMatter) {
  const std::vector<std::string> expected{"-Xmx1g", "-Da=1"};
  EXPECT_EQ(optionsOf("-Xmx1g\n-Da=1\n"), expected);
  EXPECT_EQ(optionsOf("-Xmx1g\r\n-Da=1\r\n"), expected);
  EXPECT_EQ(optionsOf("-Xmx1g\r\r\n-Da=1"), expected) << "every CR at the end goes, the last line needs no end";
}

TEST(VmOptionLines, TabsAreOrdinaryCharacters) {
  EXPECT_EQ(optionsOf("\t-Xmx1g\t\n"), std::vector<std::string>{"\t-Xmx1g\t"});
  EXPECT_EQ(optionsOf("\t# not a comment\n"), std::vector<std::string>{"\t# not a comment"});
}

TEST(VmOptionLines, LongLinesAreCutInPiecesOf8191) {
  std::string longLine(8191 * 2 + 10, 'x');
  std::vector<std::string> lines = optionFileLines(longLine + "\n-Da=1\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 8191u);
  EXPECT_EQ(lines[1].size(), 8191u);
  EXPECT_EQ(lines[2], std::string(10, 'x') + "\n");
  EXPECT_EQ(lines[3], "-Da=1\n");
  // Exactly 8191 characters and the line feed: the feed alone makes an empty piece.
  std::vector<std::string> exact = optionFileLines(std::string(8191, 'y') + "\nz");
  ASSERT_EQ(exact.size(), 3u);
  EXPECT_EQ(exact[1], "\n");
  EXPECT_EQ(optionsOf(std::string(8191, 'y') + "\nz"), (std::vector<std::string>{std::string(8191, 'y'), "z"}));
}

TEST(VmOptionLines, DirectivesNeedTheirBlank) {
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
    EXPECT_EQ(value, c.value);
  }
}
