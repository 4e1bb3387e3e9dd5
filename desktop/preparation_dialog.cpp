#include "desktop/preparation_dialog.h"

volatile DWORD untarDuration = 0;
volatile bool unpackDone = false;

namespace {

LPTHREAD_START_ROUTINE gLaunchSequence = nullptr;
LPTHREAD_START_ROUTINE gDownload = nullptr;

}  // namespace

void setPreparationWork(LPTHREAD_START_ROUTINE launchSequence, LPTHREAD_START_ROUTINE download) {
  gLaunchSequence = launchSequence;
  gDownload = download;
}

// Interim: the dialog itself arrives with the dialogs.
void registerDialogClass() {}
INT_PTR CALLBACK preparationDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
DWORD WINAPI progressWatcherThread(LPVOID) { return 0; }
DWORD WINAPI unpackTickerThread(LPVOID) { return 0; }
void centerWindow(HWND) {}
void setDialogItemTextWide(HWND dialog, int control, const wchar_t* text) { SetDlgItemTextW(dialog, control, text); }
void setWindowTextWide(HWND window, const wchar_t* text) { SetWindowTextW(window, text); }
