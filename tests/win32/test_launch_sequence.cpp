// The launch sequence's own steps, each called alone: the native-library
// directories in front of PATH (as the Win32 environment and the C runtime's
// copy both see it), the included runtime found in the current directory, the
// payload files restored with unpack200 and where an extraction failure is
// reported. The log is the oracle for the lines the steps write.
#include "launcher/launch_sequence.h"

#include <direct.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "base/config_store.h"
#include "base/environment.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "base/win_handles.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

::testing::Environment* const kLog = ::testing::AddGlobalTestEnvironment(new KeptLog);

std::string win32Path() {
  // With no buffer the call returns the size including the terminator, and on success the second
  // call returns the length without it. For a PATH of 4 characters that is 5, then 4.
  DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size == 0) return std::string();
  std::string value(size, '\0');
  DWORD n = GetEnvironmentVariableA("PATH", &value[0], size);
  // A result not below size means that the value no longer fitted, and the buffer is then not
  // usable: the function returns an empty string.
  value.resize(n < size ? n : 0);
  return value;
}

std::string runtimePath() {
  const char* value = std::getenv("PATH");
  // The marker keeps a missing variable distinct from an empty one in comparisons.
  return value ? value : "(unset)";
}

// PATH and the configured directories as they were, back when the case is done.
[[nodiscard]] auto restorePath() {
  // PATH is read when this function is called, so call it before changing anything and keep the
  // result in a named variable. A discarded result would run the restore at once.
  return onScopeExit([path = win32Path()] {
    setPathEverywhere(path);
    // The entry is removed, not set back to an earlier value, so the next case starts with nothing
    // configured.
    launcherConfig().narrow.erase(keyNumber(ConfigKey::NativeLibraryDirectories));
  });
}

std::string exeDirectory() {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string exe(buffer, n);
  // Adding 1 keeps the trailing backslash, so a relative name can be appended directly:
  // "C:\t\run.exe" gives "C:\t\".
  return exe.substr(0, exe.rfind('\\') + 1);
}

struct Case {
  std::string directories;
  std::string front;  // what comes before the old PATH; "@" stands for the exe's folder
  const char* why;
};

std::string withExeDirectory(std::string text) {
  const std::string dir = exeDirectory();
  // The search goes on behind the inserted folder. An "@" in the folder's own name would otherwise
  // be replaced again and again. With "C:\t\" as the folder, "@a;@b;" becomes "C:\t\a;C:\t\b;".
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
    text.replace(at, 1, dir);
  }
  return text;
}

TEST(NativeLibraryPath, ConfiguredDirectoriesComeBeforeTheOldPath) {
  const Case cases[] = {
      {"", "", "nothing configured: PATH stays"},
      {"lib", "@lib;", "relative to the executable's folder"},
      {"a;b", "@a;@b;", "order kept"},
      {"C:\\x", "C:\\x;", "absolute"},
      {"C:\\x;", "C:\\x;", "a trailing separator is not doubled"},
      {"%RUNDLE_EXEDIR%sub", "@sub;", "launcher variable"},
      {"${NATIVE_TEST_HOME}\\bin", "D:\\tools\\bin;", "environment variable"},
      {"a;;b;", "@a;@b;", "empty elements dropped"},
      {"C:\\\\y\\\\\\z", "C:\\y\\z;", "backslash runs collapsed"},
  };
  const std::string oldPath = win32Path();
  ASSERT_FALSE(oldPath.empty());
  // One expected string is compared with both copies of PATH below, which only works if they agree
  // at the start.
  ASSERT_EQ(runtimePath(), oldPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.directories);
    // Made anew in each iteration, so that PATH is back before the next case; otherwise the
    // directories of earlier cases would pile up in front.
    const auto restore = restorePath();
    const auto home = scopedVariable("NATIVE_TEST_HOME", "D:\\tools");
    launcherConfig().narrow[keyNumber(ConfigKey::NativeLibraryDirectories)] = c.directories;
    setNativeLibraryPath();
    const std::string expected = withExeDirectory(c.front) + oldPath;
    EXPECT_EQ(win32Path(), expected);
    EXPECT_EQ(runtimePath(), expected);
  }
  // The last case's guard has run by now, so this checks the restoring itself.
  EXPECT_EQ(win32Path(), oldPath) << "the test did not restore PATH";
}

// Cutting the old PATH would drop the system directories behind it.
TEST(NativeLibraryPath, AVeryLongOldPathIsKeptWhole) {
  const auto restore = restorePath();
  // 20020 characters, below the 32767 that Windows allows for a variable. The system directory
  // stands last, so any cut would lose it.
  const std::string longPath = std::string(20000, 'p') + ";C:\\windows\\system32";
  setPathEverywhere(longPath);
  // Shows that the long value really arrived in full; a cut made here would otherwise be blamed on
  // the step under test.
  ASSERT_EQ(win32Path(), longPath);
  launcherConfig().narrow[keyNumber(ConfigKey::NativeLibraryDirectories)] = "lib";
  setNativeLibraryPath();
  const std::string expected = exeDirectory() + "lib;" + longPath;
  EXPECT_EQ(win32Path(), expected);
  EXPECT_EQ(runtimePath(), expected);
}

// --- the included runtime -------------------------------------------------------

// The log's lines (without CR LF) written after `from` characters of it.
std::vector<std::string> logLinesAfter(size_t from) {
  const std::string text = logText();
  std::vector<std::string> lines;
  // substr throws when the start lies beyond the end, so a log shorter than `from` gives no lines
  // instead.
  std::istringstream in(text.size() > from ? text.substr(from) : std::string());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct RuntimeCase {
  bool archive;    // jre.tar.gz in the current directory
  bool extracted;  // a "jre" folder there, as a first run leaves it
  bool restart;    // a language restart
  bool manual;     // "-manual"
  // The expected gLaunch.jreIncluded. It can be false although the log says "JRE included": the
  // manual switch refuses the runtime after it was found.
  bool included;
  std::vector<std::string> lines;  // "@" stands for the current directory
  const char* why;
};

TEST(DetectIncludedRuntime, LooksInTheCurrentDirectoryAndHonoursTheManualSwitch) {
  const std::string archive = "Full JRE path: @\\jre.tar.gz", checking = "Checking extracted JRE: @\\jre";
  const std::string yes = "JRE included", no = "No JRE included";
  const std::string refused = "Included JRE not used because of manual switch";
  const RuntimeCase cases[] = {
      {false, false, false, false, false, {archive, no}, "nothing there"},
      {true, false, false, false, true, {archive, yes}, "the archive"},
      {false, true, false, false, false, {archive, no}, "an extracted runtime counts only after a restart"},
      {true, true, true, false, true, {archive, yes}, "restart: the archive is enough, no second look"},
      {false, true, true, false, true, {archive, checking, yes}, "restart: the runtime the first run extracted"},
      {false, false, true, false, false, {archive, checking, no}, "restart: neither"},
      {true, false, false, true, false, {archive, yes, refused}, "manual: the archive is refused"},
      {false, true, true, true, false, {archive, checking, yes, refused}, "manual after a restart"},
      {false, false, false, true, false, {archive, no}, "manual, nothing to refuse"},
  };
  // The captures copy the three global settings now, before the loop changes them, and put them
  // back even when an ASSERT leaves the test early.
  const auto restore = onScopeExit([restart = gLaunch.languageRestart, manual = gLaunch.manualJvmSelection,
                                    included = gLaunch.jreIncluded] {
    gLaunch.languageRestart = restart;
    gLaunch.manualJvmSelection = manual;
    gLaunch.jreIncluded = included;
  });
  char oldDirectory[MAX_PATH];
  ASSERT_NE(_getcwd(oldDirectory, sizeof oldDirectory), nullptr);
  for (const RuntimeCase& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    // The content is no real archive; the expected results depend on the file being there.
    if (c.archive) writeFile(dir.file("jre.tar.gz"), "archive");
    if (c.extracted) {
      ASSERT_TRUE(CreateDirectoryA(dir.file("jre").c_str(), nullptr));
    }
    ASSERT_EQ(_chdir(dir.path().c_str()), 0);
    // Declared after dir and therefore destroyed before it. Windows does not remove a directory
    // that is the current one of a process.
    const auto leave = onScopeExit([&oldDirectory] { _chdir(oldDirectory); });  // before the folder goes
    gLaunch.languageRestart = c.restart;
    gLaunch.manualJvmSelection = c.manual;
    gLaunch.jreIncluded = !c.included;  // the step sets it either way
    // Measured right before the call, so that lines from earlier cases stay out of the comparison.
    const size_t logged = logText().size();
    detectIncludedRuntime();
    EXPECT_EQ(gLaunch.jreIncluded, c.included);
    std::vector<std::string> expected;
    // A copy, because the table is const. Replacing the first "@" is enough: no line in the table
    // has more than one.
    for (std::string line : c.lines) {
      size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, dir.path());
      expected.push_back(line);
    }
    EXPECT_EQ(logLinesAfter(logged), expected);
  }
}

// --- the payload files for unpack200 ---------------------------------------------

TEST(PackedPayloadFiles, TheFirstCountNamesThatEndInPack) {
  // The count limits how many names are looked at, not how many are returned: with a count of 2,
  // the third of three packed names is left out. It is signed and may be negative or larger than
  // the list; neither is an error.
  struct {
    std::vector<std::string> names;
    int64_t count;
    std::vector<std::string> packed;
    const char* why;
  } cases[] = {
      {{"a.jar", "lib\\b.pack", "c.pack.gz"}, 3, {"lib\\b.pack"}, "only the suffix counts"},
      {{"z.pack", "lib\\a.pack", "x.jar", "m.pack"}, 4, {"z.pack", "lib\\a.pack", "m.pack"}, "their order kept"},
      {{"a.pack", "b.pack", "c.pack"}, 2, {"a.pack", "b.pack"}, "names beyond the count are not files"},
      {{"a.pack"}, 5, {"a.pack"}, "a count beyond the names"},
      {{"a.pack"}, 0, {}, "no files"},
      {{"a.pack"}, -1, {}, "a negative count"},
      {{"x.pack"}, 1, {"x.pack"}, "the shortest name with a stem"},
      {{"pack", "ack", "a.PACK", "b.Pack", "c.pac", "unpack", "a.jarpack"}, 7, {},
       "too short, another case or another suffix"},
      {{}, 3, {}, "no names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(packedPayloadFiles(c.names, c.count), c.packed);
  }
}

// --- where an extraction failure is told ------------------------------------------

// A message box of this thread, read and answered with OK from a thread of its own.
class BoxAnswer {
 public:
  // Construct this on the thread that will show the box, as that thread's windows are searched.
  // The new thread uses `this` at once, so finish() must have waited for it before the object goes
  // away.
  BoxAnswer() : owner_(GetCurrentThreadId()), thread_(CreateThread(nullptr, 0, run, this, 0, nullptr)) {
    EXPECT_TRUE(thread_) << GetLastError();
  }
  // After the call that may show the box: a box blocks that call until it is
  // answered, so none has come when none is found by now. False then.
  bool finish() {
    stop_ = true;
    // The wait also makes the plain members written by the thread readable here. Its 30 seconds
    // leave room for the up to 10 seconds that answering may take.
    EXPECT_EQ(WaitForSingleObject(thread_.get(), 30000), WAIT_OBJECT_0);
    return found_;
  }
  // Filled by the other thread; read them only after finish().
  std::wstring caption, message;  // the box's title and its static texts, one per line

 private:
  static DWORD WINAPI run(void* self) {
    auto* answer = static_cast<BoxAnswer*>(self);
    // At most 3000 rounds with 10 ms of sleep, so about 30 seconds, unless a box appears or
    // finish() sets stop_ earlier.
    for (int i = 0; i < 3000 && answer->box_ == nullptr && !answer->stop_; ++i) {
      EnumThreadWindows(answer->owner_, findBox, reinterpret_cast<LPARAM>(answer));
      if (answer->box_ == nullptr) Sleep(10);
    }
    HWND box = answer->box_;
    if (box == nullptr) return 0;
    answer->found_ = true;
    // Title and texts are read before the answer, since the window is gone after it.
    answer->caption = text(box);
    EnumChildWindows(box, addStatic, reinterpret_cast<LPARAM>(answer));
    for (int i = 0; i < 200 && IsWindow(box); ++i) {
      // Posting does not wait for the box's thread. A message that has no effect yet is repeated
      // every 50 ms, up to 200 times, until the window no longer exists.
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      Sleep(50);
    }
    return 0;
  }
  static BOOL CALLBACK findBox(HWND window, LPARAM self) {
    // "#32770" is the window class of system dialogs, message boxes included. TRUE goes on to the
    // next window; the FALSE below stops at the first match.
    if (className(window) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    reinterpret_cast<BoxAnswer*>(self)->box_ = window;
    return FALSE;
  }
  static BOOL CALLBACK addStatic(HWND control, LPARAM self) {
    auto* answer = reinterpret_cast<BoxAnswer*>(self);
    std::wstring line = text(control);
    // Buttons have another class, and a static control without text, such as an icon, adds no
    // line.
    if (className(control) == L"Static" && !line.empty()) {
      if (!answer->message.empty()) answer->message += L"\n";
      answer->message += line;
    }
    return TRUE;
  }
  static std::wstring className(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
  }
  static std::wstring text(HWND window) {
    wchar_t buffer[4096] = L"";
    // For a window of the same process this sends a message to its thread, which can answer
    // because the box runs a message loop. Text beyond 4095 characters is cut.
    GetWindowTextW(window, buffer, 4096);
    return buffer;
  }

  DWORD owner_;
  // Set by the test's thread while the other one polls it, hence atomic.
  std::atomic<bool> stop_{false};
  // Used only by the answering thread: the enumeration callback that sets it runs inside that
  // thread's own call.
  HWND box_ = nullptr;
  bool found_ = false;
  // Keep this member last. Members are initialized in declaration order, so the thread starts when
  // all the others have their values.
  KernelHandle thread_;
};

struct FailureCase {
  ExtractResult result;
  bool quiet;
  bool errorBoxes;  // what the launcher type allows; quiet mode runs without boxes
  const wchar_t* text;
  bool box;  // else standard error
  const char* why;
};

TEST(ReportExtractionFailure, TheTextFollowsTheFailureAndQuietModeUsesStandardError) {
  const wchar_t* const damaged = L"The installer file is damaged.";
  const wchar_t* const full = L"The disk is full.";
  LauncherConfig& config = launcherConfig();
  config.wide[keyNumber(ConfigKey::TextCorrupted)] = L"The installer file is damaged.";
  config.wide[keyNumber(ConfigKey::TextDiskFull)] = L"The disk is full.";
  config.wide[keyNumber(ConfigKey::TextCaption)] = L"Extraction test";
  const FailureCase cases[] = {
      {ExtractResult::ReadFailed, true, false, damaged, false, "quiet, a read failed: damaged"},
      {ExtractResult::WriteFailed, true, false, full, false, "quiet, a write failed: disk full"},
      {ExtractResult::ReadFailed, false, true, damaged, true, "a box: damaged"},
      {ExtractResult::WriteFailed, false, true, full, true, "a box: disk full"},
      {ExtractResult::WriteFailed, false, false, full, true, "not quiet: a box whatever the launcher type"},
  };
  logInfo("extraction failure test");  // the log that the quiet message names
  const char* log = logFilePath();
  ASSERT_NE(log, nullptr);
  // The message is checked for the log's file name only, not for the folder in front of it.
  const std::string logName = std::string(log).substr(std::string(log).find_last_of('\\') + 1);
  const bool quiet = gLaunch.quietMode, boxes = gLaunch.errorBoxes;
  const auto restore = onScopeExit([quiet, boxes] {
    gLaunch.quietMode = quiet;
    gLaunch.errorBoxes = boxes;
  });
  ScratchDir scratch;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    gLaunch.quietMode = c.quiet;
    gLaunch.errorBoxes = c.errorBoxes;
    StderrCapture capture(scratch.file("stderr.txt"));
    // Has to be running before the call below: a box blocks this thread, which then could not
    // answer it.
    BoxAnswer answer;
    reportExtractionFailure(nullptr, c.result);
    // Taken before the checks, so that their failure messages can quote it.
    const std::string written = capture.finish();
    const bool boxShown = answer.finish();
    // An ASSERT, because the checks below read either the box or the captured text.
    ASSERT_EQ(boxShown, c.box) << "stderr: " << written;
    // Copies character by character, which is right for ASCII texts like those in the table.
    const std::string narrowText(c.text, c.text + std::wcslen(c.text));
    if (c.box) {
      EXPECT_EQ(answer.caption, L"Extraction test");
      EXPECT_EQ(answer.message, c.text) << "a box without the log's path";
      EXPECT_EQ(written, "");
    } else {
      const std::string start = narrowText + "\n\nLog: ", end = "\\" + logName + "\n";
      // Keeps the subtraction below from wrapping around, and requires at least one character of
      // folder between the two parts.
      ASSERT_GT(written.size(), start.size() + end.size()) << written;
      EXPECT_EQ(written.substr(0, start.size()), start) << written;
      EXPECT_EQ(written.substr(written.size() - end.size()), end) << written;
    }
  }
}

}  // namespace
