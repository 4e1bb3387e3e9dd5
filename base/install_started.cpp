/*
 * Keeps install-started marks as registry values of the current user, one shared and one named
 * after the process number. Marking and clearing both go through setInstallStarted, which picks
 * the values, and setValue, which writes or deletes one. Registry failures are not reported to the
 * caller.
 */
#include "base/install_started.h"

#include <windows.h>

#include <string>

#include "base/launch_context.h"
#include "base/win_handles.h"

namespace {

const char kKey[] = "SOFTWARE\\corvane\\rundle\\";
const char kGlobalName[] = "InstallStarted";

void setValue(const std::string& name, bool set) {
  RegistryKey key;
  if (set) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
      return;
    DWORD one = 1;
    RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  } else {
    // Clearing opens the key without creating it, so a missing key stays missing.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
    RegDeleteValueA(key.get(), name.c_str());
  }
}

std::string perProcessName() {
  return std::string(kGlobalName) + "_" + std::to_string(static_cast<int>(GetCurrentProcessId()));
}

void setInstallStarted(bool set, InstallMarks marks) {
  // After a language restart both setting and clearing are skipped, so existing marks stay as they
  // are.
  if (gLaunch.languageRestart) return;
  // Each test excludes only the opposite choice, so Both passes the two of them.
  if (marks != InstallMarks::Global) setValue(perProcessName(), set);
  if (marks != InstallMarks::PerProcess) setValue(kGlobalName, set);
}

}  // namespace

void markInstallStarted(InstallMarks marks) { setInstallStarted(true, marks); }

void clearInstallStarted(InstallMarks marks) { setInstallStarted(false, marks); }

unsigned long readInstallStarted(InstallMarks which) {
  std::string name = which != InstallMarks::Global ? perProcessName() : kGlobalName;
  RegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return 0;
  DWORD value = 0, size = sizeof value, type = 0;
  // A failed query reads as 0, the same as a cleared mark.
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS)
    value = 0;
  return value;
}
