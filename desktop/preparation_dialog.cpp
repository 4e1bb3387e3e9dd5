#include "desktop/preparation_dialog.h"

#include <commctrl.h>

#include "base/config_store.h"
#include "base/errors.h"
#include "base/install_started.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/win_handles.h"
#include "desktop/progress_bar.h"
#include "desktop/window_search.h"

volatile DWORD untarDuration = 0;
volatile bool unpackDone = false;

namespace {

LPTHREAD_START_ROUTINE gLaunchSequence = nullptr;
LPTHREAD_START_ROUTINE gDownload = nullptr;

// The watcher looks every 100 ms, moves the bar every fifth look and gives the
// Java side 2400 looks (about four minutes) to show a window.
constexpr DWORD kWatchPause = 100;
constexpr int kCyclesPerStep = 5;
constexpr int kTimeoutCycle = 2400;
constexpr int kTickerStart = 200;
constexpr int kTickerStep = 10;
constexpr int kTickerLast = 299;
// The Java side writes this into its per-process install-started value once
// its first window is visible.
constexpr unsigned long kJavaWindowMark = 2;
constexpr size_t kNarrowTextLimit = 8191;

using SetDlgItemTextWFunction = BOOL(WINAPI*)(HWND, int, LPCWSTR);
using SetWindowTextWFunction = BOOL(WINAPI*)(HWND, LPCWSTR);

struct WideFunctions {
  bool looked = false;
  SetDlgItemTextWFunction setDlgItemText = nullptr;
  SetWindowTextWFunction setWindowText = nullptr;
};

// Looked up once, at the first call (the dialog's initialisation, before any
// worker thread uses them); null on systems outside the NT family.
const WideFunctions& wideFunctions() {
  static WideFunctions functions;
  if (functions.looked) return functions;
  OSVERSIONINFOA version;
  ZeroMemory(&version, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;  // 148 bytes
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 != nullptr) {
      functions.setDlgItemText =
          reinterpret_cast<SetDlgItemTextWFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "SetDlgItemTextW")));
      functions.setWindowText =
          reinterpret_cast<SetWindowTextWFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowTextW")));
    }
  }
  functions.looked = true;
  return functions;
}

void setTextFromKey(HWND dialog, int control, ConfigKey key) {
  setDialogItemTextWide(dialog, control, configWideString(key).c_str());
}

// DefDlgProcA or DefDlgProcW as user32 exports it. The stub loads user32 at its
// first call (cmake/DelayImports.cmake), and until a function has been called
// its name stands for a loading stub: an address taken before that call would
// differ from one taken after it, and from the procedure a window reports.
WNDPROC defaultDialogProcedure(bool wide) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  FARPROC found = user32 != nullptr ? GetProcAddress(user32, wide ? "DefDlgProcW" : "DefDlgProcA") : nullptr;
  if (found != nullptr) return reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(found));
  return wide ? DefDlgProcW : DefDlgProcA;
}

}  // namespace

void setPreparationWork(LPTHREAD_START_ROUTINE launchSequence, LPTHREAD_START_ROUTINE download) {
  gLaunchSequence = launchSequence;
  gDownload = download;
}

void registerDialogClass() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(gLaunch.instance);
  WNDCLASSA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
  windowClass.lpfnWndProc = defaultDialogProcedure(false);
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kDialogIcon));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "MyDialogClass";
  RegisterClassA(&windowClass);
}

INT_PTR CALLBACK preparationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    widenDialog(dialog);
    centerWindow(dialog);
    gLaunch.dialogWindow = dialog;
    SendDlgItemMessageA(dialog, kProgressControl, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressCheckEnd));
    setTextFromKey(dialog, kDialogMessage, ConfigKey::TextPreparing);
    setWindowTextWide(dialog, configWideString(ConfigKey::TextCaption).c_str());
    setTextFromKey(dialog, IDCANCEL, ConfigKey::TextCancelButton);
    LPTHREAD_START_ROUTINE work = configInt(ConfigKey::DirectMode) != 0 ? gDownload : gLaunchSequence;
    if (work == nullptr || !startDetachedThread(work, dialog))
      logError("Could not start the work of the preparation dialog (error %d)", static_cast<int>(GetLastError()));
    return TRUE;
  }
  if (message == WM_COMMAND) {
    int command = LOWORD(wParam);
    if (command != IDOK && command != IDCANCEL) return FALSE;
    logInfo("Canceled installer");
    clearInstallStarted(InstallMarks::Both);
    EndDialog(dialog, command);
    return TRUE;
  }
  return FALSE;
}

DWORD WINAPI progressWatcherThread(LPVOID parameter) {
  HWND dialog = static_cast<HWND>(parameter);
  const int base = gLaunch.progressBase;
  const int step = (kProgressRangeEnd - base) / 4;
  const DWORD self = GetCurrentProcessId();
  int position = base;
  // Only the dialog itself is visible until the Java side shows its first window.
  for (int cycle = 1; countProcessWindows(self) <= 1 && readInstallStarted(InstallMarks::PerProcess) != kJavaWindowMark;
       ++cycle) {
    if (cycle % kCyclesPerStep == 0) {
      position += step;
      if (position > kProgressLaunchEnd) position = kProgressLaunchEnd;
      progressSetPosition(dialog, position);
    }
    if (cycle == kTimeoutCycle && readInstallStarted(InstallMarks::PerProcess) == 1 &&
        configInt(ConfigKey::NoWindowTimeout) == 0) {
      logInfo("timeout");
      logError("no window of the Java side after %d ms", kTimeoutCycle * static_cast<int>(kWatchPause));
      failW(ConfigKey::TextJavaTimeout);
    }
    Sleep(kWatchPause);
  }
  clearInstallStarted(InstallMarks::PerProcess);
  logInfo("Java window visible");
  ShowWindow(dialog, SW_HIDE);
  return 0;
}

DWORD WINAPI unpackTickerThread(LPVOID parameter) {
  HWND dialog = static_cast<HWND>(parameter);
  int position = kTickerStart;
  while (!unpackDone) {
    Sleep(untarDuration / 10);
    position += kTickerStep;
    progressSetPosition(dialog, position);
    if (position > kTickerLast) break;
  }
  return 0;
}

void centerWindow(HWND window) {
  HWND owner = GetParent(window);
  if (owner == nullptr) owner = GetDesktopWindow();
  RECT ownerRect, windowRect;
  if (!GetWindowRect(owner, &ownerRect) || !GetWindowRect(window, &windowRect)) return;
  // Truncated toward zero: a window larger than its owner gets a negative offset.
  int x = ownerRect.left + ((ownerRect.right - ownerRect.left) - (windowRect.right - windowRect.left)) / 2;
  int y = ownerRect.top + ((ownerRect.bottom - ownerRect.top) - (windowRect.bottom - windowRect.top)) / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

std::string narrowDialogText(const wchar_t* text) {
  std::string narrow;
  const bool utf8 = GetACP() == CP_UTF8;  // WideCharToMultiByte reports no default use there
  for (size_t i = 0; text[i] != L'\0';) {
    size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ? 2 : 1;
    char bytes[8];
    BOOL usedDefault = FALSE;
    // No best fit: a character without its own narrow form ends the text, it does not become another.
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(CP_ACP, flags, text + i, static_cast<int>(units), bytes, sizeof bytes, nullptr,
                                utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault || narrow.size() + static_cast<size_t>(n) > kNarrowTextLimit) break;
    narrow.append(bytes, static_cast<size_t>(n));
    i += units;
  }
  return narrow;
}

void setDialogItemTextWide(HWND dialog, int control, const wchar_t* text) {
  const WideFunctions& wide = wideFunctions();
  if (wide.setDlgItemText != nullptr) {
    wide.setDlgItemText(dialog, control, text);
  } else {
    SetDlgItemTextA(dialog, control, narrowDialogText(text).c_str());
  }
}

void setWindowTextWide(HWND window, const wchar_t* text) {
  const WideFunctions& wide = wideFunctions();
  if (wide.setWindowText != nullptr) {
    wide.setWindowText(window, text);
  } else {
    SetWindowTextA(window, narrowDialogText(text).c_str());
  }
}

void widenDialog(HWND dialog) {
  if (wideFunctions().setWindowText == nullptr || IsWindowUnicode(dialog)) return;
  if (GetWindowLongPtrA(dialog, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(defaultDialogProcedure(false))) return;
  SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defaultDialogProcedure(true)));
}
