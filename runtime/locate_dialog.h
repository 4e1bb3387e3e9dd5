// The locate-or-download dialog (resource 104): Download, Locate or Cancel.
#pragma once
#include <windows.h>

// Dialog procedure of resource 104, run by DialogBoxParamA with the
// preparation dialog (or no window) as owner. Ends with 1004 (Download) or
// 1005 (a located runtime is loaded); Cancel ends the process.
INT_PTR CALLBACK locateOrDownloadProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lets the user pick a java.exe; true when LoadDLL accepted it and it was
// recorded with registerLocatedJvm.
bool chooseJavaExe(HWND owner);
