#include "runtime/locate_dialog.h"

// Interim: the dialog's template and procedure arrive with the dialogs.
INT_PTR CALLBACK locateOrDownloadProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

bool chooseJavaExe(HWND) { return false; }
