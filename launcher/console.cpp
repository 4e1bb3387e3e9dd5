/*
 * Joins the parent's console or allocates a new one.
 */
#include "launcher/console.h"

#include <windows.h>

#include <cstdio>

bool attachConsole() {
  using AttachFn = BOOL(WINAPI*)(DWORD);
  auto attach = reinterpret_cast<AttachFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
  if (attach) {
    // Access denied means the process already has a console, which counts as success.
    if (attach(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) return true;
  }
  return AllocConsole() != FALSE;
}
