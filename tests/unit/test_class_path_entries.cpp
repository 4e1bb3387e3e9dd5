// The configured class path entries: type letter, required flag, value.
#include "jvmlaunch/class_path_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string describe(const std::vector<ClassPathEntry>& entries) {
  std::string out;
  for (const ClassPathEntry& entry : entries) {
    out += std::string(1, entry.type) + (entry.required ? "!" : "?") + "[" + entry.value + "]";
  }
  return out;
}

}  // namespace

TEST(ClassPathEntries, SplitTypedAndFlagged) {
  struct {
    const char* configured;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"A0lib\\app.jar;S1ext", "A?[lib\\app.jar]S![ext]"},
      {";;A1x.jar;;", "A![x.jar]"},
      {"E1MYCP", "E![MYCP]"},
      {"Dxdir", "D?[dir]"},                 // any flag but "1" is optional
      {"S", "S?[]"},                        // too short: no flag, no value
      {"S1", "S![]"},
      {"Q1whatever", "Q![whatever]"},       // an unknown letter is kept; it adds nothing later
      {"A0C:\\My Lib\\a.jar", "A?[C:\\My Lib\\a.jar]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(describe(classPathEntries(c.configured)), c.expected);
  }
}

TEST(ClassPathEntries, EnclosingQuotesOfAVariable) {
  struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"\"C:\\x.jar;C:\\y.jar\"", "C:\\x.jar;C:\\y.jar"},
      {"\"\"", ""},
      {"\"", "\""},
      {"\"a.jar", "\"a.jar"},
      {"a.jar\"", "a.jar\""},
      {"a\"b\"c", "a\"b\"c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(withoutEnclosingQuotes(c.value), c.expected);
  }
}
