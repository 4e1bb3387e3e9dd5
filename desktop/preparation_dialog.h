// The preparation dialog (resource 103, class "MyDialogClass"): icon, message,
// progress bar, Cancel; the progress threads; the wide-text setters.
#pragma once
#include <windows.h>

#include <string>

#include "resources/resource_ids.h"

// Written by the runtime archive's extraction, read by the unpack ticker.
extern volatile DWORD untarDuration;
extern volatile bool unpackDone;

// Resource and control ids of the preparation dialog (launcher.rc).
constexpr int kPreparationDialog = RES_PREPARATION_DIALOG;
constexpr int kDialogIcon = RES_PRODUCT_ICON;
constexpr int kDialogMessage = CTL_MESSAGE;
constexpr int kDownloadStatus = CTL_DOWNLOAD_STATUS;

// The work the dialog starts on a thread of its own at initialisation: the
// download (direct mode, key 155) or the launch sequence. Handed in from above
// before the dialog is shown.
void setPreparationWork(LPTHREAD_START_ROUTINE launchSequence, LPTHREAD_START_ROUTINE download);

// Registers "MyDialogClass" (the class of resource 103); a failure is ignored.
void registerDialogClass();
// Resource 103's procedure: centres the dialog, makes it the owner of message
// boxes, fills its texts and starts the work; Cancel (button, Escape, close
// box, Enter) clears the install-started values and ends it with that id.
INT_PTR CALLBACK preparationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Moves the bar from the progress base towards 390 until a second window of the
// process is visible or the Java side marks its per-process value with 2, then
// hides the dialog; about four minutes without either ends the launch (key
// 20014) unless key 159 is set.
DWORD WINAPI progressWatcherThread(LPVOID dialog);
// Moves the bar from 210 to at most 300 while packed jars are restored, paced
// by untarDuration, until unpackDone.
DWORD WINAPI unpackTickerThread(LPVOID dialog);
// Centres the window over its parent, or over the desktop when it has none.
void centerWindow(HWND window);
// Set a control's text or a window's caption from a wide text; on systems
// without the wide functions the text goes narrow (narrowDialogText).
void setDialogItemTextWide(HWND dialog, int control, const wchar_t* text);
void setWindowTextWide(HWND window, const wchar_t* text);
// A dialog made by DialogBoxParamA is a narrow window: its caption passes
// through the ANSI code page on the way in and, where the caption is drawn
// from the window's text (Wine), on the way out, losing what has no narrow
// form. This gives a dialog that runs the narrow default procedure the wide
// one; its dialog procedure stays as it is. Call it at WM_INITDIALOG.
void widenDialog(HWND dialog);
// The text in the ANSI code page, up to the first character that has no
// narrow form there, at most 8191 bytes.
std::string narrowDialogText(const wchar_t* text);
