// The locate-or-download dialog (resource 104): Download, Locate or Cancel.
#pragma once
#include <windows.h>

#include <string>

#include "resources/resource_ids.h"

constexpr int kLocateOrDownloadDialog = RES_LOCATE_DIALOG;
constexpr int kDownloadButton = CTL_DOWNLOAD;
constexpr int kLocateButton = CTL_LOCATE;

// What the caller tells the dialog: its address is DialogBoxParamA's init
// parameter; the dialog reads it in WM_INITDIALOG and keeps what it needs.
struct LocateDialogInput {
  // Whether key 150 names a download location: chooses the message and shows
  // or hides the Download button.
  bool downloadOffered = false;
};

// Dialog procedure of resource 104, run by DialogBoxParamA with the
// preparation dialog (or no window) as owner and a LocateDialogInput as init
// parameter. Ends with 1004 (Download) or 1005 (a located runtime is loaded);
// Cancel ends the process with 1.
INT_PTR CALLBACK locateOrDownloadProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lets the user pick a java.exe; true when LoadDLL accepted it and it was
// recorded with registerLocatedJvm.
bool chooseJavaExe(HWND owner);
// The dialog's message: key 20005 (a download offered) or 20006 with the
// stub's bitness for its "%S", then the version clause of keys 126 and 127,
// e.g. "No Java found. (minimum 1.8, maximum 11)".
std::wstring locateMessage(bool downloadOffered);
