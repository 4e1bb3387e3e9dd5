// Top-level window operations keyed by process id. The enumeration state is
// process-wide, so two enumerations must not run at the same time.
#pragma once
#include <windows.h>

// Every visible top-level window of the process: when `restore` is set and the
// window is minimised it is restored; then it and its last active pop-up are
// brought to the foreground. Logs each step.
void activateProcessWindows(unsigned long processId, bool restore);
// Visible top-level windows of the process, the launcher's console window not counted.
int countProcessWindows(unsigned long processId);
// Looks the console window up once (by setting the console title to a unique
// text for a moment) and caches it; a GUI launcher (key 107 = 1) or a process
// without a console titled caches null and leaves every title alone.
void findConsoleWindow();
// The cache: (HWND)1 before the look-up, then the console window or null.
HWND cachedConsoleWindow();
