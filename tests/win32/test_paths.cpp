// Path utilities against the real Win32 file functions (run under Wine).
#include "base/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/win_handles.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

// A copy of this program started with this variable set only prints its own path.
const bool kPrintMode = [] {
  // The initialiser runs before main, so a copy started in print mode leaves through ExitProcess
  // before any test can start. A buffer of four is enough: the call returns the length without the
  // terminator, so exactly a one-character value such as "1" gives 1.
  char value[4];
  if (GetEnvironmentVariableA("PATHS_TEST_PRINT_EXE", value, sizeof value) == 1) {
    std::printf("%s\n", getExecutablePath().c_str());
    // ExitProcess does not go through the C runtime's own exit, and output to a pipe is buffered,
    // so the path is pushed out first.
    std::fflush(stdout);
    ExitProcess(0);
  }
  return false;
}();

std::string executableDirectory() {
  std::string exe = getExecutablePath();
  // The + 1 keeps the trailing backslash, which the expected values below rely on when they append
  // a name directly.
  return exe.substr(0, exe.rfind('\\') + 1);
}

// An empty file.
void touch(const std::string& path) { writeFile(path, ""); }

TEST(Paths, ExecutablePathIsAbsoluteAndCached) {
  const std::string& exe = getExecutablePath();
  EXPECT_FALSE(isRelativePath(exe));
  // The name is 14 characters long, so this compares the end of the path, ignoring case.
  EXPECT_EQ(_stricmp(exe.c_str() + exe.size() - 14, "test_paths.exe"), 0) << exe;
  // Equal addresses show that both calls return a reference to one stored string, not merely equal
  // text.
  EXPECT_EQ(&getExecutablePath(), &exe);
}

TEST(Paths, ResolvePath) {
  std::string dir = executableDirectory();
  EXPECT_EQ(resolvePath("C:\\\\a\\\\\\b"), "C:\\a\\b");
  // Relative paths are taken from the executable's directory, not the current one. A single
  // leading backslash does not mean the drive root here, and an empty path gives the directory
  // itself with its trailing backslash.
  EXPECT_EQ(resolvePath("lib\\x.jar"), dir + "lib\\x.jar");
  EXPECT_EQ(resolvePath("\\x.jar"), dir + "x.jar");
  EXPECT_EQ(resolvePath(""), dir);
  // The second argument is a file whose directory becomes the base; if it ends in a backslash, it
  // is that directory.
  EXPECT_EQ(resolvePath("other.vmoptions", "C:\\conf\\main.vmoptions"), "C:\\conf\\other.vmoptions");
  EXPECT_EQ(resolvePath("x", "C:\\conf\\"), "C:\\conf\\x");
  // The two leading backslashes of a network path survive, while the later pair is collapsed.
  EXPECT_EQ(resolvePath("\\\\server\\share\\\\x"), "\\\\server\\share\\x");
}

TEST(Paths, CanonicalPathFoldsCaseAndDots) {
  std::string dir = executableDirectory();
  std::string plain = canonicalPath(dir + "Setup.exe", false);
  EXPECT_EQ(canonicalPath(dir + "sub\\..\\.\\SETUP.EXE", false), plain);
  // With the backslash that ends dir, this makes three in a row.
  EXPECT_EQ(canonicalPath(dir + "\\\\setup.exe", false), plain);
  for (char c : plain) EXPECT_FALSE(c >= 'A' && c <= 'Z') << plain;
  // With true the dots are still resolved but the case of the letters is kept.
  EXPECT_EQ(canonicalPath("C:\\Dir\\.\\File.TXT", true), "C:\\Dir\\File.TXT");
  EXPECT_EQ(canonicalPath("Rel\\..\\File", true), dir + "File");
}

TEST(Paths, ResolvePathList) {
  std::string dir = executableDirectory();
  // Empty entries must be dropped before resolving, since resolvePath("") would turn each into the
  // executable's directory.
  EXPECT_EQ(resolvePathList(";;lib;;C:\\x;"), dir + "lib;C:\\x");
  EXPECT_EQ(resolvePathList(""), "");
  EXPECT_EQ(resolvePathList(";"), "");
}

TEST(Paths, FileExists) {
  ScratchDir scratch;
  touch(scratch.file("a.jar"));
  EXPECT_TRUE(fileExists("C:\\"));
  EXPECT_TRUE(fileExists("Q:\\."));  // a drive root is recognised without touching the disk
  EXPECT_TRUE(fileExists("#:\\.\\."));
  EXPECT_TRUE(fileExists(scratch.path()));
  // The same directory is found without the trailing backslash and not found with it.
  EXPECT_FALSE(fileExists(scratch.path() + "\\"));
  EXPECT_TRUE(fileExists(scratch.file("a.jar")));
  // A pattern counts as existing when at least one file matches it.
  EXPECT_TRUE(fileExists(scratch.file("*.jar")));
  EXPECT_FALSE(fileExists(scratch.file("*.zip")));
  EXPECT_FALSE(fileExists(""));
  // Starts as zero, so a non-zero value afterwards proves that the time was filled in.
  FILETIME time{};
  EXPECT_TRUE(findFileTime(scratch.file("a.jar"), &time));
  EXPECT_NE(time.dwLowDateTime | time.dwHighDateTime, 0u);
}

TEST(Paths, ListFilesByExtension) {
  ScratchDir scratch;
  touch(scratch.file("one.jar"));
  touch(scratch.file("two.jar"));
  touch(scratch.file("three.zip"));
  // The pattern matches these through their 8.3 names (Q~1.JAR and the like).
  touch(scratch.file("q.jarx"));
  touch(scratch.file("r.zipper"));
  CreateDirectoryA(scratch.file("dir.jar").c_str(), nullptr);
  auto withDot = listFilesByExtension(scratch.path(), ".jar");
  auto withoutDot = listFilesByExtension(scratch.path(), "jar");
  // The three are one.jar, two.jar and the directory dir.jar: directories are listed too, and only
  // q.jarx is left out.
  EXPECT_EQ(withDot.size(), 3u);
  for (const auto& name : withDot) EXPECT_NE(name, "q.jarx");
  EXPECT_EQ(listFilesByExtension(scratch.path(), "zip"), std::vector<std::string>{"three.zip"});
  // Comparing the vectors also requires the same order from both spellings of the extension.
  EXPECT_EQ(withDot, withoutDot);
  EXPECT_TRUE(listFilesByExtension(scratch.path(), "pack").empty());
  for (const auto& name : withDot) EXPECT_EQ(name.find('\\'), std::string::npos);
}

TEST(Paths, LowerCaseAndCollapseInCodePage) {
  // The bytes C4 and D6 become E4 and F6 in lower case only under this code page, so another one
  // would make the checks below meaningless.
  ASSERT_EQ(GetACP(), 1252u) << "the test expects the Western code page";
  std::string text = "C:\\\\\xC4rger\\\\\xD6L";  // Ärger, ÖL
  collapseBackslashes(text);
  EXPECT_EQ(text, "C:\\\xC4rger\\\xD6L");
  lowerCasePath(text);
  EXPECT_EQ(text, "c:\\\xE4rger\\\xF6l");
  std::string tooLong(9000, 'A');
  std::string copy = tooLong;
  lowerCasePath(copy);
  EXPECT_EQ(copy, tooLong) << "texts longer than the buffer stay unchanged";
}

TEST(Paths, LongPathForms) {
  ScratchDir scratch;
  touch(scratch.file("a long file name.txt"));
  std::string full = scratch.file("a long file name.txt");
  char shortForm[MAX_PATH];
  ASSERT_GT(GetShortPathNameA(full.c_str(), shortForm, sizeof shortForm), 0u);
  char out[PATH_BUFFER];
  DWORD n = resolveLongPath(shortForm, out, sizeof out);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(_stricmp(out, full.c_str()), 0) << out;
  char tiny[4];
  // A buffer that is too small is reported by a result larger than its size, so callers must
  // compare the result with the size and not just test for zero.
  EXPECT_GT(resolveLongPath(shortForm, tiny, sizeof tiny), sizeof tiny);
  n = shellLongPath(full.c_str(), out, sizeof out);
  EXPECT_EQ(n, full.size());
  EXPECT_EQ(shellLongPath(scratch.file("missing").c_str(), out, sizeof out), 0u);
  // On success the length excludes the terminator; when the buffer is too small the result is the
  // size needed, terminator included, and the last error is set.
  EXPECT_EQ(shellLongPath(full.c_str(), tiny, sizeof tiny), full.size() + 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// A copy whose name holds a character outside the code page reports its 8.3 form.
TEST(Paths, ExecutableOutsideCodePageUsesShortName) {
  ScratchDir scratch;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring& dir = scratch.widePath();
  std::wstring copy = dir + L"\\\x0442\x0435\x0441\x0442 setup.exe";  // Cyrillic
  ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  KernelHandle readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0));
  // Both ends were created inheritable; the child needs only the write end.
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  PROCESS_INFORMATION pi{};
  // The quotes keep the space in the file name from splitting the command line.
  std::wstring command = L"\"" + copy + L"\"";
  // The variable is set only while the process is created, which is when the child receives its
  // copy of the environment; the guard restores it as the lambda returns.
  BOOL started = [&] {
    const auto printMode = scopedVariable("PATHS_TEST_PRINT_EXE", "1");
    return CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  }();
  ASSERT_TRUE(started) << GetLastError();
  OwnedProcess child = ownProcess(pi);
  writeEnd.reset();  // the copy holds the only write end: its end is the pipe's
  std::string output;
  char buffer[512];
  // The loop ends when ReadFile fails, which happens once the child has exited and its write end
  // is closed.
  DWORD got;
  while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  wchar_t shortWide[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(copy.c_str(), shortWide, MAX_PATH), 0u);
  char shortNarrow[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, shortWide, -1, shortNarrow, sizeof shortNarrow, nullptr, nullptr);
  EXPECT_EQ(output, shortNarrow);
  // Needed beside the equality: if the volume had no 8.3 name, both sides could hold the same
  // question marks in place of the Cyrillic letters.
  EXPECT_EQ(output.find('?'), std::string::npos) << output;
}

}  // namespace
