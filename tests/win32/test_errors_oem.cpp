// The wide error message with the file functions in the OEM code page: the
// log's narrow path must be widened in that code page, not the ANSI one. The
// log picks its file once per process, so this is a program of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "tests/support/test_files.h"

namespace {

// Byte 0x82 is U+00E9 in the OEM code pages 437 and 850 and U+201A in the
// ANSI code page 1252.
constexpr char kByte = '\x82';
constexpr wchar_t kOemMeaning = L'\x00e9';
constexpr wchar_t kAnsiMeaning = L'\x201a';

class OemTmpFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1252u);
    const UINT oem = GetOEMCP();
    ASSERT_TRUE(oem == 437u || oem == 850u) << "OEM code page " << oem;
    scratch_.reset(new ScratchDir);  // before the switch: its path is ASCII either way
    const std::string folder = scratch_->file(std::string("log ") + kByte);
    // Under Wine the C runtime's fopen widens names in the ANSI code page
    // whatever the file functions use, while GetTempFileNameA (inside
    // _tempnam) honours the OEM setting. Both meanings of the name exist, so
    // that the log can be opened at the name that _tempnam returned.
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    SetFileApisToOEM();
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    oemFolder = scratch_->widePath() + L"\\log " + kOemMeaning;
    ASSERT_NE(GetFileAttributesW(oemFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    // Both copies of the environment: _tempnam reads the C runtime's.
    SetEnvironmentVariableA("TMP", folder.c_str());
    static std::string assignment;
    assignment = "TMP=" + folder;
    _putenv(assignment.c_str());
  }
  void TearDown() override {
    SetFileApisToANSI();
    scratch_.reset();
  }

  std::wstring oemFolder;

 private:
  std::unique_ptr<ScratchDir> scratch_;
};

OemTmpFolder* const kFolder = static_cast<OemTmpFolder*>(::testing::AddGlobalTestEnvironment(new OemTmpFolder));

TEST(ErrorMessageOem, WidensTheLogPathInTheFileFunctionsCodePage) {
  ASSERT_FALSE(AreFileApisANSI());
  logInfo("error message test in the OEM code page");
  const char* path = logFilePath();
  ASSERT_NE(path, nullptr);
  const std::string chosen = path;
  ASSERT_NE(chosen.find(kByte), std::string::npos) << "the log is not in the prepared folder: " << chosen;
  const std::string name = chosen.substr(chosen.find_last_of('\\') + 1);

  const std::wstring message = errorMessageW(L"Fehler");
  EXPECT_EQ(message, L"Fehler\n\nLog: " + kFolder->oemFolder + L"\\" + std::wstring(name.begin(), name.end()));
  EXPECT_NE(message.find(kOemMeaning), std::wstring::npos);
  EXPECT_EQ(message.find(kAnsiMeaning), std::wstring::npos) << "widened in the ANSI code page";
}

}  // namespace
