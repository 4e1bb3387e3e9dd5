// The included files' names: the list split, and the rule that keeps every
// name inside the temporary directory and away from devices.
#include "media/included_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_list.h"

// Only the semicolon separates, so blanks stay part of a name. In ";;a;;b;" the leading, doubled
// and trailing separators produce empty pieces, which are dropped, leaving "a" and "b". Both
// functions have to give the same list.
TEST(IncludedFileNames, SplitsAtSemicolonsSkippingEmptyNames) {
  struct {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"a.jar", {"a.jar"}},
      {"a.jar;user\\b.jar", {"a.jar", "user\\b.jar"}},
      {";;a;;b;", {"a", "b"}},
      {"with blank.txt;x", {"with blank.txt", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(includedFileNames(c.list), c.names);
    EXPECT_EQ(splitList(c.list, ';'), c.names);
  }
}

TEST(CheckIncludedName, RefusesNamesThatLeaveTheDirectoryOrNameADevice) {
  using P = NameProblem;
  // Names are judged component by component, with either slash as separator. A component of only
  // dots and blanks with two or more dots leaves the directory, as do a leading slash and any
  // colon. For devices, the text before the first dot counts, without trailing blanks and ignoring
  // case: "COM1 .txt" becomes COM1 and is refused, while COM10 has a digit too many and passes.
  // The superscript digits 1, 2 and 3 count as port digits in their single-byte and UTF-8 forms.
  struct {
    const char* name;
    NameProblem problem;
  } cases[] = {
      {"app.jar", P::None},           {"user\\Updater.jar", P::None},  {"a\\b\\c.txt", P::None},
      {".hidden", P::None},           {"a..b.txt", P::None},           {".\\x", P::None},
      {"console.txt", P::None},       {"COM10", P::None},              {"AUX1", P::None},
      {"com", P::None},               {"lpt", P::None},                {"NULL.txt", P::None},
      {"xCON", P::None},              {"CLOCK$", P::None},             {"CONIN", P::None},
      {"..\\x", P::LeavesDirectory},  {"a\\..\\..\\x", P::LeavesDirectory},
      {"a/../../x", P::LeavesDirectory}, {"..", P::LeavesDirectory}, {".. \\x", P::LeavesDirectory},
      {"...\\x", P::LeavesDirectory}, {"\\x", P::LeavesDirectory},     {"/x", P::LeavesDirectory},
      {"C:\\x", P::LeavesDirectory},  {"x:stream", P::LeavesDirectory},
      {"COM1", P::DeviceName},        {"LPT1", P::DeviceName},         {"AUX", P::DeviceName},
      {"PRN", P::DeviceName},         {"NUL", P::DeviceName},          {"CON", P::DeviceName},
      {"com1.dat", P::DeviceName},    {"COM1.", P::DeviceName},        {"COM1 ", P::DeviceName},
      {"COM1 .txt", P::DeviceName},   {"Nul. .", P::DeviceName},       {"lib\\COM1", P::DeviceName},
      {"aux\\file.txt", P::DeviceName}, {"lib/prn.log", P::DeviceName}, {"COM0", P::DeviceName},
      {"lpt9.x.y", P::DeviceName},    {"CONIN$", P::DeviceName},       {"conout$.txt", P::DeviceName},
      {"COM\xB9", P::DeviceName},     {"LPT\xB2.txt", P::DeviceName},  {"com\xB3", P::DeviceName},
      {"COM\xC2\xB9", P::DeviceName}, {"lpt\xC2\xB3 .log", P::DeviceName},
      {" ..\\x", P::LeavesDirectory}, {". .", P::LeavesDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkIncludedName(c.name), c.problem);
    EXPECT_EQ(isSafeIncludedName(c.name), c.problem == P::None);
  }
  // The file functions would see only the text before a zero: "CON".
  for (const std::string& name : {std::string("CON\0.txt", 8), std::string("lib\\NUL\0x", 9),
                                  std::string("app\0.jar", 8), std::string("..\0\\x", 5)}) {
    SCOPED_TRACE(name);
    // The strings are built with explicit lengths because a plain literal would end at its zero.
    // The result is ZeroByte even for the name beginning with "..", so this check takes precedence
    // over the directory rule.
    EXPECT_EQ(checkIncludedName(name), P::ZeroByte);
  }
}
