// Error messages: the log named by its long path, the length cut, and the
// quiet way onto standard error. The log lives in a folder with a long name
// reached through its 8.3 form, so that a short log path shows.
#include "base/errors.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/launch_context.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

constexpr size_t kLimit = 8191;

// TMP is set through both copies of the environment: the Win32 one and the C
// runtime's, which _tempnam reads when the log picks its file.
void setTmp(const std::string& value) {
  SetEnvironmentVariableA("TMP", value.c_str());
  static std::string assignment;
  assignment = "TMP=" + value;
  _putenv(assignment.c_str());
}

// Owns the log's folder: it exists before the first log line and goes,
// log included, after the last test.
class ShortTmpFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch_.reset(new ScratchDir);
    longFolder = scratch_->file("folder with a long name");
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(longFolder.c_str(), buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof buffer);
    shortFolder = buffer;
    ASSERT_NE(_stricmp(shortFolder.c_str(), longFolder.c_str()), 0) << "no distinct 8.3 form: " << shortFolder;
    setTmp(shortFolder);
  }
  void TearDown() override { scratch_.reset(); }

  std::string longFolder, shortFolder;

 private:
  std::unique_ptr<ScratchDir> scratch_;
};

ShortTmpFolder* const kFolder =
    static_cast<ShortTmpFolder*>(::testing::AddGlobalTestEnvironment(new ShortTmpFolder));

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// The log's path as the log chose it, and its long form, after checking that
// the log really sits in the short folder.
struct LogPaths {
  std::string chosen, longForm;
};

LogPaths logPaths() {
  logInfo("error message test");
  LogPaths paths;
  const char* path = logFilePath();
  if (path == nullptr) {
    ADD_FAILURE() << "no log";
    return paths;
  }
  paths.chosen = path;
  EXPECT_EQ(_stricmp(paths.chosen.c_str(), (kFolder->shortFolder + "\\" + baseName(path)).c_str()), 0)
      << paths.chosen;
  char buffer[PATH_BUFFER];
  DWORD n = resolveLongPath(path, buffer, sizeof buffer);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, sizeof buffer);
  paths.longForm = buffer;
  EXPECT_EQ(_stricmp(paths.longForm.c_str(), (kFolder->longFolder + "\\" + baseName(path)).c_str()), 0)
      << paths.longForm;
  return paths;
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct MessageCase {
  std::wstring text;  // ASCII unless the row says otherwise (the narrow form keeps the low byte)
  const char* why;
};

TEST(ErrorMessage, EndsWithTheLogsLongPathAndIsCutAt8191) {
  const LogPaths log = logPaths();
  ASSERT_FALSE(log.longForm.empty());
  const std::string suffix = "\n\nLog: " + log.longForm;
  const MessageCase cases[] = {
      {L"The installer file is damaged.", "a short text"},
      {L"", "an empty text"},
      {std::wstring(kLimit - 3, L'x'), "the log suffix cut after three characters"},
      {std::wstring(kLimit, L'y'), "exactly the limit: no room for the log"},
      {std::wstring(9000, L'z'), "a longer text is cut too"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::string narrowText(c.text.begin(), c.text.end());
    std::string narrow = errorMessage(narrowText.c_str());
    EXPECT_EQ(narrow, (narrowText + suffix).substr(0, kLimit));
    std::wstring wide = errorMessageW(c.text.c_str());
    EXPECT_EQ(wide, (c.text + widen(suffix)).substr(0, kLimit));
    EXPECT_EQ(narrow.find(log.chosen), std::string::npos) << "the short form shows";
  }
}

TEST(ErrorMessage, WideTextKeepsCharactersOutsideTheCodePage) {
  const LogPaths log = logPaths();
  const std::wstring text = L"\x65e5\x672c \x20ac \x0416";
  EXPECT_EQ(errorMessageW(text.c_str()), text + L"\n\nLog: " + widen(log.longForm));
}

// --- quiet mode: standard error ------------------------------------------------

struct QuietCase {
  bool wide;
  std::wstring text;
  std::string expectedText;  // the text as it must arrive: ANSI code page 1252
  const char* why;
};

TEST(ShowError, WithoutBoxesWritesTheMessageAndALineEndOnStandardError) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes are those of the Western code page";
  const LogPaths log = logPaths();
  ASSERT_FALSE(log.longForm.empty());
  const QuietCase cases[] = {
      {true, L"Gr\x00fc\x00df\x65 \x20ac", "Gr\xfc\xdf\x65 \x80", "wide: narrowed in the ANSI code page"},
      {true, L"The installer file is damaged.", "The installer file is damaged.", "wide ASCII"},
      {false, L"100% %s %d done", "100% %s %d done", "narrow: no format directives"},
  };
  ScratchDir scratch;
  const auto restoreBoxes = onScopeExit([boxes = gLaunch.errorBoxes] { gLaunch.errorBoxes = boxes; });
  gLaunch.errorBoxes = false;
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::string written;
    {
      StderrCapture capture(scratch.file("stderr.txt"));
      if (c.wide) {
        showErrorW(c.text.c_str());
      } else {
        std::string narrow(c.text.begin(), c.text.end());
        showError(narrow.c_str());
      }
      written = capture.finish();
    }
    EXPECT_EQ(written, c.expectedText + "\n\nLog: " + log.longForm + "\n");
  }
}

}  // namespace
