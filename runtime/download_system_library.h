// Loading a DLL of Windows itself for the download (WinINet, bcrypt) from the
// system directory only: the media file usually sits in a downloads folder,
// where a planted "wininet.dll" must never be picked up.
#pragma once
#include <windows.h>

// `name` ("wininet.dll") from the system directory, its own dependencies
// looked up there first; never freed. Null when it cannot be loaded
// (GetLastError tells why).
HMODULE loadSystemLibrary(const char* name);

// Binds `function` to the export `name` of `module`; false when it is missing.
template <typename F>
bool lookUp(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}
