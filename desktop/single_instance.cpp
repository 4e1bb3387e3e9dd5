#include "desktop/single_instance.h"

#include <windows.h>

#include <string>

#include "desktop/window_search.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/config_store.h"
#include "base/win_handles.h"

namespace {

const char kPidKey[] = "SOFTWARE\\corvane\\rundle\\pids\\";

// The executable's full, lower-cased path; fixed for the process's life.
const std::string& instancePath() {
  static const std::string path = canonicalPath(getExecutablePath(), false);
  return path;
}

// Kept for the process's life: the first instance never closes its handle, so
// the object exists exactly as long as this process.
std::string gSemaphoreName;
KernelHandle gSemaphore;

}  // namespace

void singleInstanceCheck() {
  gSemaphoreName = instanceSemaphoreName(instancePath(), configInt(ConfigKey::GlobalInstance) != 0);
  logInfo("single instance mode");

  SetLastError(0);
  gSemaphore.reset(CreateSemaphoreA(nullptr, 1, 1, gSemaphoreName.c_str()));
  DWORD code = GetLastError();
  logInfo("semaphore name %s, code %d, value %p", gSemaphoreName.c_str(), static_cast<int>(code),
          static_cast<void*>(gSemaphore.get()));

  // A failed creation (say, a name longer than the system allows) also lands
  // here: the process then runs unprotected.
  if (code != ERROR_ALREADY_EXISTS) {
    registerInstancePid();
    return;
  }

  gSemaphore.reset();
  unsigned long pid = readInstancePid();
  logInfo("other pid %d", static_cast<int>(pid));
  activateProcessWindows(pid, true);
  logInfo("exiting");
  exitLauncher(0);
}

const std::string& builtSemaphoreName() { return gSemaphoreName; }

void registerInstancePid() {
  RegistryKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kPidKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD pid = GetCurrentProcessId();
  RegSetValueExA(key.get(), instancePath().c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid),
                 sizeof pid);
}

unsigned long readInstancePid() {
  RegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPidKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
  DWORD pid = 0;
  DWORD size = sizeof pid;
  // Only a 4-byte value counts; its stored type is not examined.
  LONG status = RegQueryValueExA(key.get(), instancePath().c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&pid),
                                 &size);
  return (status == ERROR_SUCCESS && size == sizeof pid) ? pid : 0;
}
