/*
 * Waits, enables the shutdown privilege in the process token on NT systems, then asks Windows to
 * restart.
 */
#include "launcher/reboot.h"

#include <windows.h>

#include <cstring>

#include "base/win_handles.h"

void rebootWindows() {
  Sleep(5000);
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = 148;
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
    TOKEN_PRIVILEGES privileges;
    std::memset(&privileges, 0, sizeof privileges);
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges can return success without having enabled the privilege, so the last
    // error decides; it must be read before another API call replaces it.
    if (GetLastError() != 0) return;
  }
  ExitWindowsEx(EWX_REBOOT, 0);
}
