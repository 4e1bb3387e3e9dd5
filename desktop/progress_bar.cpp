/*
 * Sends the launch's progress to the bar control; the shared helper drops each message when the
 * dialog is null.
 */
#include "desktop/progress_bar.h"

#include <windows.h>
#include <commctrl.h>

namespace {

void send(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (dialog != nullptr) SendDlgItemMessageA(dialog, kProgressControl, message, wParam, lParam);
}

}  // namespace

void progressBegin(HWND__* dialog) {
  send(dialog, PBM_SETPOS, 1, 0);
  send(dialog, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressRangeEnd));
}

void progressSkipCheck(HWND__* dialog) {
  send(dialog, PBM_SETRANGE, 0, MAKELPARAM(kProgressCheckEnd, kProgressRangeEnd));
  // Position 101 in a range that starts at 100 shows as one step of 300.
  send(dialog, PBM_SETPOS, kProgressCheckEnd + 1, 0);
}

void progressSetPosition(HWND__* dialog, int position) { send(dialog, PBM_SETPOS, static_cast<WPARAM>(position), 0); }
