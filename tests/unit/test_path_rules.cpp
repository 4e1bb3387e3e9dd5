/*
 * Runs path predicates and helpers over tables of literal inputs with their expected results. Each
 * table is local to its test and no state is shared, so the tests can run in any order, and they
 * create no files: the Windows paths need not exist. Loops use EXPECT rather than ASSERT, so a
 * wrong row does not hide the rows after it.
 */
#include "base/path_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(PathRules, IsRelativePath) {
  // Relative here means dependent on the current drive or folder, so "C:", "C:foo" and a single
  // leading backslash all count. An opening quote is looked past: "C:\x behind a quote is
  // absolute, while "C:" behind one stays relative. Two backslashes make a share path once
  // something follows them.
  const std::pair<const char*, bool> cases[] = {
      {"", true},           {"C:", true},           {"C:foo", true},        {"\\foo", true},
      {"foo\\bar", true},   {"C:\\", false},        {"C:\\x", false},       {"\\\\server\\share", false},
      {"\"C:\\x", false},   {"\"\\\\srv\\x", false}, {"\"C:", true},         {"ab", true},
      {"\"\\\\", true},     {"\\\\x", false},
  };
  for (const auto& [path, relative] : cases) EXPECT_EQ(isRelativePathText(path), relative) << path;
}

TEST(PathRules, DriveRoot) {
  // Any run of "\." after the drive still means the root, as in "Z:\.\.", but a backslash after
  // the last dot or a ".." does not. The character before the colon need not be a letter: "?:\" is
  // accepted.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\", true}, {"c:\\.", true}, {"Z:\\.\\.", true}, {"?:\\", true}, {"C:\\windows", false},
      {"C:", false},  {"C:\\..", false}, {"", false},     {"C", false},   {"C:\\.\\", false},
  };
  for (const auto& [path, root] : cases) EXPECT_EQ(isDriveRootText(path), root) << path;
}

TEST(PathRules, CollapseBackslashes) {
  // Runs of backslashes shrink to one, except at the start, where two survive because they
  // introduce a share path. Three leading ones therefore become two, and a single leading one is
  // not doubled.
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
    // The function edits its argument in place, so each row works on a copy of its constant input.
    std::u16string text = in;
    collapseBackslashUnits(text);
    EXPECT_EQ(text, std::u16string(out));
  }
}

}  // namespace

namespace {

TEST(PathRules, RunDirectoryShape) {
  // The name is the base, at most one extra backslash, "rnd", an optional middle part, "_dir" and
  // at least one digit up to the end. A base without a trailing backslash may also run straight
  // into the name, as in "C:\Windows\temprndl42_dir1700000000". Case is ignored and an empty base
  // matches nothing.
  struct {
    const char* directory;
    const char* base;
    bool run;
  } cases[] = {
      {"C:\\Temp\\rndA1B2.tmp_dir1700000000", "C:\\Temp\\", true},
      {"c:\\temp\\RNDA1B2.TMP_DIR17", "C:\\Temp\\", true},
      {"C:\\Windows\\temprndl42_dir1700000000", "C:\\Windows\\temp", true},
      {"C:\\Temp\\rndl12345_dir1", "C:\\Temp\\", true},
      {"C:\\Users\\me\\Documents", "C:\\Temp\\", false},
      {"C:\\Temp", "C:\\Temp\\", false},
      {"C:\\Temp\\", "C:\\Temp\\", false},
      {"C:\\Temp\\rnd_dir", "C:\\Temp\\", false},
      {"C:\\Temp\\rnd_dir12x", "C:\\Temp\\", false},
      {"C:\\Temp\\rndA.tmp_dir1\\sub", "C:\\Temp\\", false},
      {"C:\\Temp\\docs_dir1", "C:\\Temp\\", false},
      {"C:\\Temp\\rndX.tmp_dir1", "", false},
      {"D:\\Temp\\rndX.tmp_dir1", "C:\\Temp\\", false},
      {"C:\\Temp\\..\\rndX.tmp_dir1", "C:\\Temp\\", false},
      {"C:\\Temp\\rnd_dir1", "C:\\Temp\\", true},
      {"C:\\home\\rndA1.tmp_dir17", "C:\\home", true},
      {"C:\\home\\\\rndA1.tmp_dir17", "C:\\home", false},
      {"C:\\home\\x\\rndA1.tmp_dir17", "C:\\home", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRunDirectoryPath(c.directory, c.base), c.run) << c.directory;
}

TEST(PathRules, RunMarkerFile) {
  // The marker is the directory's text cut before "_dir", in the directory's own spelling rather
  // than the base's: "c:\temp\RNDA1.TMP_DIR17" gives "c:\temp\RNDA1.TMP". An empty result means
  // there is no marker.
  const struct {
    const char* directory;
    const char* base;
    const char* marker;
  } cases[] = {
      {"C:\\Temp\\rndA1.tmp_dir1700000000", "C:\\Temp\\", "C:\\Temp\\rndA1.tmp"},
      {"c:\\temp\\RNDA1.TMP_DIR17", "C:\\Temp\\", "c:\\temp\\RNDA1.TMP"},
      {"C:\\home\\rndA1.tmp_dir17", "C:\\home", "C:\\home\\rndA1.tmp"},
      // The random fallback makes no file; nor is anything else a marker.
      {"C:\\Temp\\rndl12345_dir1", "C:\\Temp\\", ""},
      {"C:\\Windows\\temprndl42_dir1700000000", "C:\\Windows\\temp", ""},
      {"C:\\Temp\\rnd_dir1", "C:\\Temp\\", ""},
      {"C:\\Temp\\rndA1.tmp_dir17\\sub", "C:\\Temp\\", ""},
      {"C:\\Other\\rndA1.tmp_dir17", "C:\\Temp\\", ""},
      {"C:\\Temp\\rndA1.tmp", "C:\\Temp\\", ""},
      {"C:\\Temp\\rndA1.tmp_dir17", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(runMarkerFile(c.directory, c.base), c.marker) << c.directory;
}

TEST(PathRules, TempFileShape) {
  // Two shapes pass: "rnd" plus something plus ".tmp", and "rndl" plus digits only. Hence
  // "rnd.tmp" and "rndl" fail for want of a middle part.
  const struct {
    const char* path;
    const char* base;
    bool temp;
  } cases[] = {
      {"C:\\Temp\\rndA1B2.tmp", "C:\\Temp\\", true},
      {"c:\\temp\\RNDA1.TMP", "C:\\Temp\\", true},
      {"C:\\home\\rndA1.tmp", "C:\\home", true},
      {"C:\\Windows\\temprndl42", "C:\\Windows\\temp", true},
      {"C:\\Temp\\rndl12345", "C:\\Temp\\", true},
      {"C:\\Temp\\rndl", "C:\\Temp\\", false},
      {"C:\\Temp\\rndl12x", "C:\\Temp\\", false},
      {"C:\\Temp\\rnd.tmp", "C:\\Temp\\", false},
      {"C:\\Temp\\rndA1.tmp_dir17", "C:\\Temp\\", false},
      {"C:\\Temp\\vlkA1.tmp", "C:\\Temp\\", false},
      {"C:\\Temp\\sub\\rndA1.tmp", "C:\\Temp\\", false},
      {"C:\\Temp\\..\\rndA1.tmp", "C:\\Temp\\", false},
      {"D:\\Temp\\rndA1.tmp", "C:\\Temp\\", false},
      {"C:\\Temp\\rndA1.tmp", "", false},
      {"C:\\home\\x\\rndA1.tmp", "C:\\home", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTempFilePath(c.path, c.base), c.temp) << c.path;
}

}  // namespace

TEST(PathRules, NameHasExtension) {
  // The extension may be given with or without its dot, but the name must contain the dot: "ajar"
  // fails. A trailing blank counts as part of the name, so "a.jar " fails too.
  struct {
    const char* name;
    const char* extension;
    bool has;
  } cases[] = {
      {"a.jar", "jar", true},   {"a.jar", ".jar", true},   {"A.JAR", "jar", true},    {"x.Zip", "zip", true},
      {".jar", "jar", true},    {"q.jarx", "jar", false},  {"q.jar.x", "jar", false}, {"jar", "jar", false},
      {"ajar", "jar", false},   {"a.ja", "jar", false},    {"", "jar", false},        {"a.tar.jar", ".jar", true},
      {"a.jar ", "jar", false}, {"a.zip", "jar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(nameHasExtension(c.name, c.extension), c.has) << c.name << " " << c.extension;
}
