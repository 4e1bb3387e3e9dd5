/*
 * Checks two rules for the names of included files: which names are accepted or refused, and which
 * pairs count as one name. The names are UTF-8 bytes with a backslash between folder and file. A
 * refusal must also give its reason, so where a name breaks several rules the table fixes which
 * one is reported.
 */
#include "tools/mediabuild/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, AcceptedNames) {
  // The literal with the umlaut is split after \x9F because the e that follows would be read as
  // another hex digit.
  for (const char* name : {"app.jar", "lib\\app.jar", "jre.tar.gz", "user\\Updater.jar", "a b\\c d.txt",
                           "Gr\xC3\xB6\xC3\x9F" "e.txt", ".hidden", "lib\\.x", "no_extension"}) {
    std::string problem;
    EXPECT_TRUE(checkIncludedFileName(name, problem)) << name << ": " << problem;
  }
}

TEST(FileNames, RefusedNames) {
  struct Case {
    // A std::string, since one case holds a NUL that would end a C string after "a".
    std::string name;
    const char* problem;
  } cases[] = {
      {"", "empty name"},
      {"lib/app.jar", "forward slash"},
      {"a\\b\\c.txt", "more than one directory level"},
      {"..\\evil.dll", "\"..\" component"},
      {"lib\\..", "\"..\" component"},
      {".\\a.txt", "\".\" component"},
      {"lib\\", "empty path component"},
      {"lib\\\\a", "more than one directory level"},
      {"\\abs.txt", "absolute or drive path"},
      {"C:\\x.txt", "absolute or drive path"},
      {"c:x.txt", "absolute or drive path"},
      {"ab:c", "character ':'"},
      {"a<b", "character '<'"},
      {"a>b", "character '>'"},
      {"a\"b", "character '\"'"},
      {"a|b", "character '|'"},
      {"a?b", "character '?'"},
      {"a*b", "character '*'"},
      {"a;b.jar", "semicolon"},
      {"a\tb", "control character"},
      {std::string("a\0b", 3), "control character"},
      {"trailing.", "ends with a dot or a space"},
      {"dir \\a", "ends with a dot or a space"},
      {"nul", "reserved device name"},
      {"lib\\COM1.txt", "reserved device name"},
      {"Con.jar", "reserved device name"},
      {"a\xFF", "malformed UTF-8"},
  };
  // "lib\.." also ends with a dot but must be reported as a ".." component; one letter before a
  // colon counts as a drive, two ("ab:c") as a bad character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(checkIncludedFileName(c.name, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

TEST(FileNames, FoldingMatchesCaseInsensitiveFileSystems) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Lib\\App.JAR", "lib\\app.jar", true},
      {"\xC3\x84pfel", "\xC3\xA4pfel", true},              // Ä / ä
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC5\x82\xC3\xB3\x64\xC5\xBA", true},  // Ł / ł
      {"\xD0\x90\xD0\x81", "\xD0\xB0\xD1\x91", true},      // АЁ / аё
      {"\xCE\xA3", "\xCF\x83", true},                      // Σ / σ
      {"a.txt", "b.txt", false},
      {"\xC3\x97", "\xC3\xB7", false},                     // × and ÷ are no case pair
  };
  // × is U+00D7 and ÷ is U+00F7, 0x20 apart just like Ä and ä, so a fold adding 0x20 across that
  // whole range would join them.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(foldFileName(c.a) == foldFileName(c.b), c.same);
  }
}

}  // namespace
