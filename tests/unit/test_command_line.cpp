/*
 * Covers two ways of reading a command line: splitting it into a list of arguments, and dropping
 * the leading program token while leaving the rest as written. They treat tabs differently, so one
 * cannot stand in for the other.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const wchar_t* text;
  std::vector<std::wstring> expected;
};

// Blanks separate arguments, tabs do not. Either kind of quote groups text and the other kind is
// literal inside it; a backslash escapes nothing. An opening quote continues the current word but
// a closing one ends it, so pre"mid dle"post gives "premid dle" and "post".
TEST(SplitCommandLine, Cases) {
  const SplitCase cases[] = {
      {L"\"C:\\My App\\setup.exe\" -q", {L"C:\\My App\\setup.exe", L"-q"}},
      {L"-Dname=\"a b\"", {L"-Dname=a b"}},
      {L"\"a\"b", {L"a", L"b"}},
      {L"\"\"", {L""}},
      {L"a  b", {L"a", L"b"}},
      {L"  lead", {L"lead"}},
      {L"trail ", {L"trail"}},
      {L"tab\there", {L"tab\there"}},
      {L"'single quoted' x", {L"single quoted", L"x"}},
      {L"\"it's\" y", {L"it's", L"y"}},
      {L"'say \"hi\"'", {L"say \"hi\""}},
      {L"\"unterminated rest", {L"unterminated rest"}},
      {L"pre\"mid dle\"post", {L"premid dle", L"post"}},
      {L"a\\\"b c\"", {L"a\\b c"}},
      {L"x \"\" y", {L"x", L"", L"y"}},
      {L"", {}},
      {L"ümlaut €", {L"ümlaut", L"€"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text index " << (&c - cases));
    ArgumentList list;
    splitCommandLine(c.text, list);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(SplitCommandLine, AppendsToExistingList) {
  ArgumentList list{L"first"};
  splitCommandLine(L"second third", list);
  EXPECT_EQ(list, (ArgumentList{L"first", L"second", L"third"}));
}

// Here a tab does count as a separator. An unterminated quote takes the whole text, leaving
// nothing, and trailing blanks of the remainder are kept.
TEST(SkipProgramToken, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\a b\\setup.exe\" -q x", "-q x"},
      {"setup.exe  \t -q", "-q"},
      {"  \t setup.exe __vlkt_reboot", "__vlkt_reboot"},
      {"setup.exe", ""},
      {"\"unterminated", ""},
      {"\"C:\\x.exe\"-q", "-q"},
      {"setup.exe __vlkt_reboot ", "__vlkt_reboot "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(skipProgramToken(in), out) << in;
}

}  // namespace
