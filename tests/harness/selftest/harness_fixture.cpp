// harness_fixture: a GUI-subsystem program, like the launcher, that does what its
// arguments say, in order, so that the self-tests can check what the harness sees.
//
//   out TEXT | err TEXT     writes TEXT and a line break to stdout / stderr (UTF-8)
//   env NAME                prints "NAME=value", or "NAME unset"
//   pid                     prints the Windows process id
//   write PATH TEXT         writes TEXT (UTF-8) into the file PATH
//   log TEXT                creates a diagnostic log the way the launcher does (_tempnam in TMP,
//                           else c:\vlkt_nlog) and prints its name
//   rundir                  creates a run directory the way the launcher does and prints it
//   box CAPTION TEXT [TYPE] shows MessageBoxW (TYPE default MB_OKCANCEL) and exits with its result
//   window TITLE            shows a window with a progress bar (id 100, range 10..200, at 42),
//                           a label (id 101) and a button "Fertig" (id 102); the button exits
//                           with 9, closing the window with 10
//   sleep MS                sleeps
//   spawn N ARGS...         starts another instance with the next N arguments, prints its pid
//   exit N                  exits with N
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../../winhelper/helper_io.h"

namespace {

const int kProgressId = 100;
const int kLabelId = 101;
const int kButtonId = 102;

void writeStream(FILE* stream, const std::wstring& text) {
  std::string utf8 = toUtf8(text) + "\n";
  fwrite(utf8.data(), 1, utf8.size(), stream);
  fflush(stream);
}

int number(const std::wstring& text) { return static_cast<int>(wcstol(text.c_str(), nullptr, 0)); }

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && LOWORD(wparam) == kButtonId) ExitProcess(9);
  if (message == WM_CLOSE) ExitProcess(10);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int showWindow(const std::wstring& title) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"HarnessFixtureWindow";
  RegisterClassW(&windowClass);
  HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 200,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
  HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 10, 10, 360, 20, hwnd,
                             reinterpret_cast<HMENU>(kProgressId), windowClass.hInstance, nullptr);
  SendMessageW(bar, PBM_SETRANGE32, 10, 200);
  SendMessageW(bar, PBM_SETPOS, 42, 0);
  CreateWindowExW(0, L"STATIC", L"Schritt 2 von 3 \u2013 \u00e4\u00f6\u00fc", WS_CHILD | WS_VISIBLE, 10, 40, 360, 20,
                  hwnd, reinterpret_cast<HMENU>(kLabelId), windowClass.hInstance, nullptr);
  CreateWindowExW(0, L"BUTTON", L"&Fertig", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 70, 100, 30, hwnd,
                  reinterpret_cast<HMENU>(kButtonId), windowClass.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 11;
}

void writeLog(const std::wstring& text) {
  // Wine's _tempnam fails when TMP names a missing directory; then the fixed name is used.
  char* unique = _tempnam("c:\\", "vlkt_nlog_");
  std::string name = unique ? unique : "c:\\vlkt_nlog";
  free(unique);
  FILE* file = fopen(name.c_str(), "w");
  if (!file) {
    writeStream(stderr, L"log: cannot create");
    return;
  }
  fprintf(file, "%s\n", toUtf8(text).c_str());
  fclose(file);
  writeStream(stdout, fromUtf8(name));
}

void createRunDirectory() {
  char base[MAX_PATH], name[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  if (!GetTempFileNameA(base, "rndl", 0, name)) {
    writeStream(stderr, L"rundir: GetTempFileName failed");
    return;
  }
  std::string directory = std::string(name) + "_dir" + std::to_string(static_cast<long>(time(nullptr)));
  CreateDirectoryA(directory.c_str(), nullptr);
  writeStream(stdout, fromUtf8(directory));
}

void spawn(const std::vector<std::wstring>& args, size_t first, size_t count) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  for (size_t i = first; i < first + count; ++i) commandLine += L" \"" + args[i] + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    writeStream(stderr, L"spawn failed");
    return;
  }
  writeStream(stdout, std::to_wstring(process.dwProcessId));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int main() {
  std::vector<std::wstring> args = helperArguments();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& command = args[i];
    size_t left = args.size() - i - 1;
    if (command == L"out" && left >= 1) {
      writeStream(stdout, args[++i]);
    } else if (command == L"err" && left >= 1) {
      writeStream(stderr, args[++i]);
    } else if (command == L"env" && left >= 1) {
      const std::wstring& name = args[++i];
      const wchar_t* value = _wgetenv(name.c_str());
      writeStream(stdout, value ? name + L"=" + value : name + L" unset");
    } else if (command == L"pid") {
      writeStream(stdout, std::to_wstring(GetCurrentProcessId()));
    } else if (command == L"write" && left >= 2) {
      std::string text = toUtf8(args[i + 2]);
      HANDLE file = CreateFileW(args[i + 1].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      if (file == INVALID_HANDLE_VALUE || !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        writeStream(stderr, L"write failed");
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      i += 2;
    } else if (command == L"log" && left >= 1) {
      writeLog(args[++i]);
    } else if (command == L"rundir") {
      createRunDirectory();
    } else if (command == L"box" && left >= 2) {
      UINT type = left >= 3 ? static_cast<UINT>(number(args[i + 3])) : MB_OKCANCEL;
      ExitProcess(static_cast<UINT>(MessageBoxW(nullptr, args[i + 2].c_str(), args[i + 1].c_str(), type)));
    } else if (command == L"window" && left >= 1) {
      ExitProcess(static_cast<UINT>(showWindow(args[i + 1])));
    } else if (command == L"sleep" && left >= 1) {
      Sleep(static_cast<DWORD>(number(args[++i])));
    } else if (command == L"spawn" && left >= 1 && static_cast<size_t>(number(args[i + 1])) <= left - 1) {
      size_t count = static_cast<size_t>(number(args[i + 1]));
      spawn(args, i + 2, count);
      i += 1 + count;
    } else if (command == L"exit" && left >= 1) {
      ExitProcess(static_cast<UINT>(number(args[i + 1])));
    } else {
      writeStream(stderr, L"unknown or incomplete command: " + command);
      return 2;
    }
  }
  return 0;
}
