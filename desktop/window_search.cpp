/*
 * Goes through the top-level windows with EnumWindows and acts on the visible ones of one process:
 * it brings them to the foreground or counts them. Each entry point stores the process id in a
 * global before it enumerates, and the callbacks compare a visible window's owner with it.
 * Counting also looks up the console window first, because its callback leaves that window out.
 */
#include "desktop/window_search.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "base/config_store.h"

namespace {

// FindWindowA gives null when nothing matches, so null can mean looked up but none, and 1 stands
// for not yet tried.
HWND const kNotLookedUp = reinterpret_cast<HWND>(1);
HWND gConsoleWindow = kNotLookedUp;

// Shared with the enumeration callbacks.
DWORD gTargetProcess = 0;
int gWindowCount = 0;

constexpr DWORD kTitleBuffer = 8192;

bool visibleWindowOfTarget(HWND window) {
  if (!IsWindowVisible(window)) return false;
  DWORD owner = 0;
  // A window that vanished meanwhile yields no owner and matches nothing, not even id 0.
  if (GetWindowThreadProcessId(window, &owner) == 0) return false;
  return owner == gTargetProcess;
}

BOOL CALLBACK activateWindow(HWND window, LPARAM restore) {
  if (visibleWindowOfTarget(window)) {
    logInfo("found window %p", static_cast<void*>(window));
    if (restore && IsIconic(window)) {
      logInfo("restore");
      ShowWindow(window, SW_RESTORE);
    }
    logInfo("foreground");
    SetForegroundWindow(window);
    logInfo("popup");
    SetForegroundWindow(GetLastActivePopup(window));
    logInfo("done");
  }
  return TRUE;
}

BOOL CALLBACK countWindow(HWND window, LPARAM) {
  if (visibleWindowOfTarget(window) && window != gConsoleWindow) ++gWindowCount;
  return TRUE;
}

}  // namespace

void findConsoleWindow() {
  if (gConsoleWindow != kNotLookedUp) return;
  // Set before the early returns, so that a look-up that ends in one of them is cached as null too
  // and not repeated.
  gConsoleWindow = nullptr;
  if (configInt(ConfigKey::LauncherType) == 1) return;

  std::vector<char> saved(kTitleBuffer, '\0');
  if (GetConsoleTitleA(saved.data(), kTitleBuffer) == 0 || saved[0] == '\0') return;

  std::string probe = std::to_string(static_cast<int>(GetTickCount())) + "/" +
                      std::to_string(static_cast<int>(GetCurrentProcessId()));
  if (!SetConsoleTitleA(probe.c_str())) return;
  // Give the console's window time to take the new title.
  Sleep(40);
  gConsoleWindow = FindWindowA(nullptr, probe.c_str());
  SetConsoleTitleA(saved.data());
}

void activateProcessWindows(unsigned long processId, bool restore) {
  gTargetProcess = processId;
  EnumWindows(activateWindow, restore ? 1 : 0);
}

int countProcessWindows(unsigned long processId) {
  gTargetProcess = processId;
  gWindowCount = 0;
  findConsoleWindow();
  EnumWindows(countWindow, 0);
  return gWindowCount;
}

HWND cachedConsoleWindow() { return gConsoleWindow; }
