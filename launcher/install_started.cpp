/*
 * Keeps marks in the current user's registry that an installation has started. A set mark is a
 * DWORD of 1 and a cleared one is deleted, so a missing value reads as 0. Registry failures are
 * not reported to the caller.
 */
#include "launcher/install_started.h"

#include <windows.h>

#include <cstdio>

#include "launcher/launch_context.h"

namespace {

const char kKey[] = "SOFTWARE\\corvane\\rundle\\";

void setValue(const char* name, bool set) {
  HKEY key = nullptr;
  if (set) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    DWORD one = 1;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  } else {
    // Clearing only opens the key, so it never creates one; without a key there is nothing to
    // delete.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
  }
  RegCloseKey(key);
}

// Process 4120 gets "InstallStarted_4120"; writer and reader both build the name here, so they
// agree.
void perProcessName(char* out, size_t size) {
  std::snprintf(out, size, "%s_%d", "InstallStarted", static_cast<int>(GetCurrentProcessId()));
}

}  // namespace

void setInstallStarted(bool set, bool perProcess, bool global) {
  // A language restart neither sets nor clears a mark.
  if (gLaunch.languageRestart) return;
  if (perProcess) {
    char name[64];
    perProcessName(name, sizeof name);
    setValue(name, set);
  }
  if (global) setValue("InstallStarted", set);
}

unsigned long readInstallStarted(bool perProcess) {
  char name[64] = "InstallStarted";
  if (perProcess) perProcessName(name, sizeof name);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    value = 0;
  RegCloseKey(key);
  return value;
}
