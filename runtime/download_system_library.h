// Loading a DLL of Windows itself for the download (WinINet, bcrypt) from the
// system directory only: the media file usually sits in a downloads folder,
// where a planted "wininet.dll" must never be picked up.
#pragma once
#include <windows.h>

// `name` ("wininet.dll") from the system directory, its own dependencies
// looked up there first; never freed. Null when it cannot be loaded
// (GetLastError tells why).
HMODULE loadSystemLibrary(const char* name);
