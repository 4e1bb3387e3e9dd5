// Variable expansion with the process's real values: the executable's
// directory, the temporary directories, the JVM home and the environment
// block, and the log lines it writes.
#include "jvmlaunch/variables.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/launch_context.h"
#include "base/log.h"
#include "base/win_handles.h"
#include "jvmlaunch/variable_text.h"
#include "media/temp_files.h"
#include "tests/win32/win32_support.h"

namespace {

// The log is the oracle for the expansion lines.
::testing::Environment* const kLog = ::testing::AddGlobalTestEnvironment(new KeptLog);

// The line breaks on both sides make this match a whole line, not part of a longer one. It
// therefore cannot find the very first line of the log.
bool logHasLine(const std::string& line) { return logText().find("\n" + line + "\r\n") != std::string::npos; }

// Works out the expected directory straight from Win32, so the expansion is not checked against
// its own helper. The trailing backslash is kept.
std::string executableDirectory() {
  char path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n);
  return p.substr(0, p.rfind('\\') + 1);
}

// Takes a copy because expandVariables changes its argument in place.
std::string expanded(std::string text) {
  expandVariables(text);
  return text;
}

// Position of "name=" in the current environment block, or -1.
long blockPosition(const char* name) {
  EnvironmentBlock block(GetEnvironmentStringsA());
  long position = -1, index = 0;
  const size_t length = std::strlen(name);
  // Entries are terminated strings placed end to end, and an empty one ends the block. Checking
  // for '=' right after the name keeps RNDLTEST_A from matching a longer name that begins the same
  // way.
  for (char* entry = block.get(); *entry; entry += std::strlen(entry) + 1, ++index)
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') position = index;
  return position;
}

TEST(ExpandVariables, ExecutableDirectoryKeepsTheDoubledBackslash) {
  const std::string directory = executableDirectory();
  ASSERT_EQ(directory.back(), '\\');
  // The directory already ends in a backslash and the text goes on with another; the pair is left
  // as it is.
  EXPECT_EQ(expanded("%RUNDLE_EXEDIR%\\lib"), directory + "\\lib");
  EXPECT_EQ(expanded("${VELKIT_EXEDIR}|${launcher:sys.launcherDirectory}"), directory + "|" + directory);
  EXPECT_TRUE(logHasLine("expanding %RUNDLE_EXEDIR% to " + directory + " in " + directory + "\\lib."));
}

TEST(ExpandVariables, SeparatorNamesGiveSemicolons) {
  EXPECT_EQ(expanded("%RUNDLE_PATHLIST_SEPARATOR%%VELKIT_PATHLIST_SEPARATOR%${RUNDLE_PATHLIST_SEPARATOR}"
                     "${VELKIT_PATHLIST_SEPARATOR}${launcher:sys.pathlistSeparator}"),
            ";;;;;");
}

TEST(ExpandVariables, TemporaryDirectories) {
  // gLaunch is shared by the whole program, so the tests that set tempDir clear it again.
  gLaunch.tempDir = "C:\\users\\t\\Temp\\rndl7_dir1";
  EXPECT_EQ(expanded("a${RUNDLE_TEMPDIR}b${RUNDLE_TEMPDIR}c${RUNDLE_TEMPDIR}"),
            "aC:\\users\\t\\Temp\\rndl7_dir1bC:\\users\\t\\Temp\\rndl7_dir1cC:\\users\\t\\Temp\\rndl7_dir1");
  // One line is written for each occurrence, showing the text as it stands after that replacement.
  // This is the line of the second one: two values are in place and the third reference is still
  // open.
  EXPECT_TRUE(logHasLine("expanding ${RUNDLE_TEMPDIR} to C:\\users\\t\\Temp\\rndl7_dir1 in "
                         "aC:\\users\\t\\Temp\\rndl7_dir1bC:\\users\\t\\Temp\\rndl7_dir1c${RUNDLE_TEMPDIR}."));
  gLaunch.tempDir.clear();
  // An empty launcher value replaces the reference with nothing; the reference does not stay in
  // the text.
  EXPECT_EQ(expanded("[%VELKIT_TEMPDIR%]"), "[]");

  const std::string base = baseTempPath();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(expanded("${launcher:sys.tempDir}x"), base + "x");
}

TEST(ExpandVariables, JvmHomeBeforeAndAfterARuntimeIsChosen) {
  // Holds only while nothing in this process has called setJvmHome, so tests that set it must run
  // after this one.
  EXPECT_EQ(getJvmHome(), "");
  EXPECT_EQ(expanded("[${launcher:sys.jvmHome}]"), "[]");
  setJvmHome("D:\\java\\bin\\java.exe");
  // The executable's name is replaced by "..", which leads from bin to the runtime's folder. The
  // path is not normalised.
  EXPECT_EQ(getJvmHome(), "D:\\java\\bin\\..");
  EXPECT_EQ(expanded("${launcher:sys.jvmHome}"), "D:\\java\\bin\\..");
  setJvmHome("D:\\java\\bin\\javaw.exe");
  EXPECT_EQ(expanded("%RUNDLE_JVM_HOME%\\lib"), "D:\\java\\bin\\..\\lib");
  setJvmHome("C:\\jre\\bin\\java.exe");
  EXPECT_EQ(expanded("${VELKIT_JVM_HOME}"), "C:\\jre\\bin\\..");
}

TEST(ExpandVariables, JvmHomeIsCutToTheVariableLimit) {
  const std::string folder(kMaxVariableText + 100, 'd');
  setJvmHome(folder + "\\bin\\java.exe");
  // The cut falls inside the folder name, so neither bin nor the ".." remains.
  EXPECT_EQ(getJvmHome(), folder.substr(0, kMaxVariableText));
  // Without the executable's name, limit - 2 characters plus ".." come to exactly the limit, so
  // nothing is cut.
  setJvmHome(std::string(kMaxVariableText - 2, 'd') + "java.exe");
  EXPECT_EQ(getJvmHome(), std::string(kMaxVariableText - 2, 'd') + "..");  // at the limit: whole
}

TEST(ExpandVariables, EnvironmentNameAsStoredOrUpperCase) {
  const auto foo = scopedVariable("Foo", "bar");
  // Windows ignores case in variable names, but the expansion accepts just the stored spelling and
  // the all-upper-case one, so ${foo} stays.
  EXPECT_EQ(expanded("${Foo} ${FOO} ${foo}"), "bar bar ${foo}");
  EXPECT_TRUE(logHasLine("expanding ${Foo} to bar in bar ${FOO} ${foo}."));
  EXPECT_TRUE(logHasLine("expanding ${FOO} to bar in bar bar ${foo}."));
}

TEST(ExpandVariables, BlockOrderDecidesNestedReferences) {
  // A value that names another variable is resolved only when that variable
  // comes later in the block.
  const auto a = scopedVariable("RNDLTEST_A", "${RNDLTEST_B}");
  const auto b = scopedVariable("RNDLTEST_B", "x");
  const auto d = scopedVariable("RNDLTEST_D", "y");
  const auto c = scopedVariable("RNDLTEST_C", "${RNDLTEST_D}");
  // The variables are set in both orders, but where they land in the block is the system's choice,
  // so the expected results follow the measured positions.
  const long posA = blockPosition("RNDLTEST_A"), posB = blockPosition("RNDLTEST_B");
  const long posC = blockPosition("RNDLTEST_C"), posD = blockPosition("RNDLTEST_D");
  ASSERT_TRUE(posA >= 0 && posB >= 0 && posC >= 0 && posD >= 0);
  // If A comes first, its value puts ${RNDLTEST_B} into the text in time for B's turn, giving x.
  // Otherwise B has already been handled and the reference stays.
  EXPECT_EQ(expanded("${RNDLTEST_A}"), posA < posB ? "x" : "${RNDLTEST_B}");
  EXPECT_EQ(expanded("${RNDLTEST_C}"), posC < posD ? "y" : "${RNDLTEST_D}");
}

TEST(ExpandVariables, EnvironmentCannotOverrideLauncherNames) {
  const auto variable = scopedVariable("RUNDLE_EXEDIR", "C:\\elsewhere\\");
  EXPECT_EQ(expanded("${RUNDLE_EXEDIR}"), executableDirectory());
}

TEST(ExpandVariables, LauncherValuesMayReferToTheEnvironment) {
  const auto variable = scopedVariable("RNDLTEST_T", "resolved");
  gLaunch.tempDir = "${RNDLTEST_T}\\sub";
  // The launcher's value goes in first, giving ${RNDLTEST_T}\sub, and the environment is applied
  // to that result.
  EXPECT_EQ(expanded("%RUNDLE_TEMPDIR%"), "resolved\\sub");
  gLaunch.tempDir.clear();
}

TEST(ExpandVariables, EnvironmentIsReadAfreshEachTime) {
  const auto first = scopedVariable("RNDLTEST_V", "1");
  EXPECT_EQ(expanded("${RNDLTEST_V}"), "1");
  // This guard remembers "1" and is destroyed before the first one, so the variable ends up as it
  // was before the test.
  const auto second = scopedVariable("RNDLTEST_V", "2");
  EXPECT_EQ(expanded("${RNDLTEST_V}"), "2");
}

TEST(ExpandVariables, ValuesThatDoNotFitAreLeftOut) {
  // The value fits the entry limit but not the text beside it.
  const auto big = scopedVariable("RNDLTEST_BIG", std::string(8100, 'b').c_str());
  const std::string text = std::string(200, 't') + "${RNDLTEST_BIG}";
  // The entry with its name is 8113 characters and passes the limit of 8191, but 200 + 8100 makes
  // a text of 8300. The reference then stays whole; the value is not cut to fit.
  EXPECT_EQ(expanded(text), text);
  EXPECT_TRUE(logHasLine("not expanding ${RNDLTEST_BIG} in " + text +
                         ": the text would grow beyond 8191 characters."));

  // An entry beyond the limit is skipped as a whole.
  const auto huge = scopedVariable("RNDLTEST_HUGE", std::string(9000, 'h').c_str());
  EXPECT_EQ(expanded("${RNDLTEST_HUGE}"), "${RNDLTEST_HUGE}");
  // The log quotes just the start of the skipped entry, so a huge value does not flood it.
  EXPECT_TRUE(logHasLine("skipping environment entry RNDLTEST_HUGE=hhhhhhhhhhhhhhhhhh...: longer than 8191 characters."));
}

}  // namespace
