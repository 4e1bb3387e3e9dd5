// The Win32 handles the launcher owns, on the one owner template. Closing
// keeps GetLastError, so a failure can be reported after its handle is gone.
#pragma once
#include <windows.h>

#include "base/owned_handle.h"

namespace handle_traits {

template <typename H, H (*Invalid)(), BOOL(WINAPI* Close)(H)>
struct Win32 {
  using Handle = H;
  static Handle invalid() { return Invalid(); }
  static bool isValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(Handle h) {
    DWORD error = GetLastError();
    Close(h);
    SetLastError(error);
  }
};

inline HANDLE noHandle() { return nullptr; }
inline HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }
inline HKEY noKey() { return nullptr; }
inline LPCH noBlock() { return nullptr; }
inline BOOL WINAPI closeKey(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }

}  // namespace handle_traits

// Files, processes, threads, semaphores: CloseHandle.
using KernelHandle = OwnedHandle<handle_traits::Win32<HANDLE, handle_traits::noHandle, CloseHandle>>;
// FindFirstFile searches: FindClose.
using FindHandle = OwnedHandle<handle_traits::Win32<HANDLE, handle_traits::invalidHandle, FindClose>>;
// Open registry keys: RegCloseKey.
using RegistryKey = OwnedHandle<handle_traits::Win32<HKEY, handle_traits::noKey, handle_traits::closeKey>>;
// GetEnvironmentStringsA blocks: FreeEnvironmentStringsA.
using EnvironmentBlock = OwnedHandle<handle_traits::Win32<LPCH, handle_traits::noBlock, FreeEnvironmentStringsA>>;

// The two handles CreateProcess returns, owned together: both are closed when
// the record goes, and it moves but never copies. CreateProcess fills a
// PROCESS_INFORMATION; ownProcess takes its handles at once.
struct OwnedProcess {
  KernelHandle process;
  KernelHandle thread;
};

inline OwnedProcess ownProcess(const PROCESS_INFORMATION& started) {
  OwnedProcess owned;
  owned.process.reset(started.hProcess);
  owned.thread.reset(started.hThread);
  return owned;
}

// Starts a thread that runs on its own and is never waited for: its handle is
// closed at once. False, with GetLastError, when it could not start.
inline bool startDetachedThread(LPTHREAD_START_ROUTINE work, void* parameter,
                                int priority = THREAD_PRIORITY_NORMAL) {
  KernelHandle thread(CreateThread(nullptr, 0, work, parameter, 0, nullptr));
  if (!thread) return false;
  if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread.get(), priority);
  return true;
}
