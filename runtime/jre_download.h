// Downloading a runtime archive into "jre.tar.gz" (WinINet, loaded at run
// time), or letting the user choose between that and locating a java.exe.
#pragma once
#include <windows.h>

#include <string>

// Thread procedure (also called directly): shows the locate-or-download dialog
// unless key 157 asks for the download at once, downloads when asked, records
// the result in gLaunch.jreIncluded; in direct mode ends the given dialog.
DWORD WINAPI downloadJreThread(LPVOID dialog);
// Downloads `url` into "jre.tar.gz"; returns only on success.
void downloadJre(HWND dialog, const std::string& url);
