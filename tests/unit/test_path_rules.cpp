#include "launcher/path_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(PathRules, IsRelativePath) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},           {"C:", true},           {"C:foo", true},        {"\\foo", true},
      {"foo\\bar", true},   {"C:\\", false},        {"C:\\x", false},       {"\\\\server\\share", false},
      {"\"C:\\x", false},   {"\"\\\\srv\\x", false}, {"\"C:", true},         {"ab", true},
      {"\"\\\\", true},     {"\\\\x", false},
  };
  for (const auto& [path, relative] : cases) EXPECT_EQ(isRelativePathText(path), relative) << path;
}

TEST(PathRules, DriveRoot) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\", true}, {"c:\\.", true}, {"Z:\\.\\.", true}, {"?:\\", true}, {"C:\\windows", false},
      {"C:", false},  {"C:\\..", false}, {"", false},     {"C", false},   {"C:\\.\\", false},
  };
  for (const auto& [path, root] : cases) EXPECT_EQ(isDriveRootText(path), root) << path;
}

TEST(PathRules, CollapseBackslashes) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\\\a\\\\\\b", u"C:\\a\\b"},
      {u"\\\\server\\\\share", u"\\\\server\\share"},
      {u"\\\\\\x", u"\\\\x"},
      {u"a\\", u"a\\"},
      {u"\\", u"\\"},
      {u"", u""},
      {u"x\\\\", u"x\\"},
      {u"\\a\\\\b", u"\\a\\b"},
  };
  for (const auto& [in, out] : cases) {
    std::u16string text = in;
    collapseBackslashUnits(text);
    EXPECT_EQ(text, std::u16string(out));
  }
}

}  // namespace
