// Window search and activation on real windows. Needs a display (Xvfb under
// Wine): the console cases run in a child of this program that has a console
// window of its own.
#include "desktop/window_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>

#include "base/config_store.h"
#include "base/win_handles.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

const char kChildKeyVariable[] = "WINDOW_SEARCH_TEST_KEY107";

HWND newTopLevelWindow(const char* title, bool visible, bool minimised) {
  static ATOM windowClass = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "WindowSearchTestWindow";
    return RegisterClassA(&wc);
  }();
  EXPECT_NE(windowClass, 0);
  // A hidden window is created minimised rather than hidden after the fact:
  // without a window manager Wine waits seconds for hiding an iconified window.
  DWORD style = WS_OVERLAPPEDWINDOW | (minimised && !visible ? WS_MINIMIZE : 0);
  HWND window = CreateWindowExA(0, "WindowSearchTestWindow", title, style, 10, 10, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  EXPECT_NE(window, nullptr) << GetLastError();
  if (visible) ShowWindow(window, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
  return window;
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Records every distinct console title seen while it runs.
struct TitleWatch {
  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  std::set<std::string> seen;
  KernelHandle thread;

  static DWORD WINAPI run(void* self) {
    auto* watch = static_cast<TitleWatch*>(self);
    char title[8192];
    while (!watch->stop) {
      if (GetConsoleTitleA(title, sizeof title) > 0) watch->seen.insert(title);
      ++watch->polls;
      Sleep(1);
    }
    return 0;
  }
  void start() {
    thread.reset(CreateThread(nullptr, 0, run, this, 0, nullptr));
    ASSERT_TRUE(thread) << GetLastError();
    while (polls == 0) Sleep(1);
  }
  void finish() {
    stop = true;
    WaitForSingleObject(thread.get(), INFINITE);
    thread.reset();
  }
};

std::string consoleTitle() {
  char title[8192] = {};
  GetConsoleTitleA(title, sizeof title);
  return title;
}

struct ChildRun {
  DWORD exitCode = 259;
  std::string output;
};

// Runs the disabled child test below in a new process with a console window
// of its own, key 107 taken from `key107`.
ChildRun runConsoleChild(const char* key107) {
  ChildRun run;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  ScratchDir dir;
  const std::string outputPath = dir.file("child output");

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  KernelHandle output(
      CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
  EXPECT_TRUE(output) << GetLastError();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  std::string command = std::string("\"") + self +
                        "\" --gtest_also_run_disabled_tests --gtest_filter=ConsoleChild.DISABLED_LookUp";
  PROCESS_INFORMATION started = {};
  BOOL ok = [&] {
    const auto key = scopedVariable(kChildKeyVariable, key107);
    return CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                          &startup, &started);
  }();
  output.reset();
  EXPECT_TRUE(ok) << GetLastError();
  if (ok) {
    OwnedProcess child = ownProcess(started);
    EXPECT_EQ(WaitForSingleObject(child.process.get(), 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(child.process.get(), &run.exitCode);
  }
  run.output = readFile(outputPath);
  return run;
}

}  // namespace

// The child's half: a console process with its own console window.
TEST(ConsoleChild, DISABLED_LookUp) {
  const char* key107 = getenv(kChildKeyVariable);
  ASSERT_NE(key107, nullptr);
  launcherConfig().narrow[107] = key107;
  const bool guiLauncher = std::string(key107) == "1";

  HWND console = GetConsoleWindow();
  ASSERT_NE(console, nullptr) << "no console window; the test needs a display";
  DWORD consoleOwner = 0;
  GetWindowThreadProcessId(console, &consoleOwner);
  const std::string title = "window search child " + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(SetConsoleTitleA(title.c_str()));

  newTopLevelWindow("shown one", true, false);
  newTopLevelWindow("shown two, minimised", true, true);
  newTopLevelWindow("hidden", false, false);
  pumpMessages();

  EXPECT_EQ(cachedConsoleWindow(), reinterpret_cast<HWND>(1));
  TitleWatch watch;
  watch.start();
  int own = countProcessWindows(GetCurrentProcessId());
  int ownAgain = countProcessWindows(GetCurrentProcessId());
  // Under Wine the console window belongs to the console host process.
  int consoleHost = consoleOwner == GetCurrentProcessId() ? -1 : countProcessWindows(consoleOwner);
  watch.finish();

  EXPECT_EQ(own, 2);
  EXPECT_EQ(ownAgain, 2);
  EXPECT_EQ(consoleTitle(), title);
  std::string probeSuffix = "/" + std::to_string(GetCurrentProcessId());
  int probes = 0;
  for (const std::string& seen : watch.seen) {
    if (seen == title) continue;
    EXPECT_FALSE(guiLauncher) << "title touched: " << seen;
    EXPECT_GT(seen.size(), probeSuffix.size()) << seen;
    EXPECT_EQ(seen.substr(seen.size() - std::min(seen.size(), probeSuffix.size())), probeSuffix) << seen;
    ++probes;
  }
  if (guiLauncher) {
    EXPECT_EQ(cachedConsoleWindow(), nullptr);
    if (consoleHost >= 0) {
      EXPECT_EQ(consoleHost, 1) << "the console window counts";
    }
  } else {
    // Looked up once: one temporary title, however often the count ran.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(cachedConsoleWindow(), console);
    if (consoleHost >= 0) {
      EXPECT_EQ(consoleHost, 0) << "the console window is left out";
    }
  }
}

TEST(FindConsoleWindow, GuiLauncherLeavesTheConsoleTitleAlone) {
  ChildRun run = runConsoleChild("1");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(FindConsoleWindow, ConsoleLauncherFindsItsWindowAndRestoresTheTitle) {
  ChildRun run = runConsoleChild("0");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(FindConsoleWindow, NoConsoleCachesNull) {
  // This program runs without a console of its own under the test driver;
  // make sure of it, then the look-up must find nothing and change nothing.
  FreeConsole();
  launcherConfig().narrow[107] = "0";
  findConsoleWindow();
  EXPECT_EQ(cachedConsoleWindow(), nullptr);
}

TEST(ActivateProcessWindows, RestoresVisibleMinimisedWindowsOnlyWhenAsked) {
  HWND first = newTopLevelWindow("activate first", true, true);
  HWND second = newTopLevelWindow("activate second", true, true);
  HWND hidden = newTopLevelWindow("activate hidden", false, true);
  pumpMessages();
  ASSERT_TRUE(IsIconic(first) && IsIconic(second) && IsIconic(hidden));
  ASSERT_FALSE(IsWindowVisible(hidden));

  activateProcessWindows(0, true);
  activateProcessWindows(GetCurrentProcessId(), false);
  pumpMessages();
  EXPECT_TRUE(IsIconic(first));
  EXPECT_TRUE(IsIconic(second));

  activateProcessWindows(GetCurrentProcessId(), true);
  pumpMessages();
  EXPECT_FALSE(IsIconic(first));
  EXPECT_FALSE(IsIconic(second));
  EXPECT_TRUE(IsIconic(hidden));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // The windows are left to the end of the process: destroying an iconified
  // window costs seconds under Wine without a window manager.
}
