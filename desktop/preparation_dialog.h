// The preparation dialog (resource 103, class "MyDialogClass"): icon, message,
// progress bar, Cancel; the progress threads; the wide-text setters.
#pragma once
#include <windows.h>

// Written by the runtime archive's extraction, read by the unpack ticker.
extern volatile DWORD untarDuration;
extern volatile bool unpackDone;

// The work the dialog starts on a thread of its own at initialisation: the
// download (direct mode, key 155) or the launch sequence. Handed in from above
// before the dialog is shown.
void setPreparationWork(LPTHREAD_START_ROUTINE launchSequence, LPTHREAD_START_ROUTINE download);

void registerDialogClass();
INT_PTR CALLBACK preparationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
DWORD WINAPI progressWatcherThread(LPVOID dialog);
DWORD WINAPI unpackTickerThread(LPVOID dialog);
// Centres the window over its parent, or over the desktop when it has none.
void centerWindow(HWND window);
void setDialogItemTextWide(HWND dialog, int control, const wchar_t* text);
void setWindowTextWide(HWND window, const wchar_t* text);
