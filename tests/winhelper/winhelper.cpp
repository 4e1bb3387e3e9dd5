// winhelper: inspects and drives the windows of other processes in the same Wine
// prefix, for end-to-end tests. Every result is one JSON object per line on
// stdout. Exit codes: 0 success, 1 not found / timed out, 2 usage error.
//
//   list [FILTERS]                   every top-level window
//   wait [FILTERS] [--timeout MS]    waits for a visible top-level window, prints it
//   procs [--exe PATH]               running processes (pid, ppid, exe)
//   texts HWND                       the window and every descendant control
//   progress HWND ID                 position and range of a progress bar
//   press HWND ID|TEXT [--command]   clicks a button (BM_CLICK, or WM_COMMAND to its parent)
//   watch HWND ID [--timeout MS]     samples a progress bar every 10 ms: one line per change of its
//                                    position or of the window's visibility ({"t": ms, "pos", "visible"})
//                                    until the window is gone or the time is up
//   key HWND enter|escape|tab|N      a key press (WM_KEYDOWN, WM_KEYUP) at the control that has the
//                                    keyboard focus in HWND's thread, once it lies in HWND (HWND
//                                    itself when none does within 10 s); --pause MS between the
//                                    posts stands for a busy machine (this helper's own tests)
//   type HWND ID|TEXT|self TEXT      types TEXT into a control (self: HWND), one WM_CHAR per character
//   minimize HWND | close HWND | activate HWND
//   foreground                       the current foreground window (hwnd 0 when none)
//
// FILTERS: --pid N, --title T (exact), --title-part T, --class C, --exe PATH
// (case-insensitive full image path), --visible (list only).
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <map>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "helper_io.h"

namespace {

struct WindowFilter {
  bool hasPid = false;
  DWORD pid = 0;
  bool hasTitle = false;
  std::wstring title;
  bool hasTitlePart = false;
  std::wstring titlePart;
  bool hasClass = false;
  std::wstring className;
  bool hasExe = false;
  std::wstring exe;
  bool visibleOnly = false;
};

struct Options {
  WindowFilter filter;
  DWORD timeoutMs = 10000;
  DWORD pauseMs = 0;
  bool command = false;
  std::vector<std::wstring> positional;
  std::string error;
};

Options parseOptions(const std::vector<std::wstring>& args, size_t first) {
  Options options;
  for (size_t i = first; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    bool hasValue = i + 1 < args.size();
    unsigned long long number = 0;
    if (arg == L"--visible") {
      options.filter.visibleOnly = true;
    } else if (arg == L"--command") {
      options.command = true;
    } else if (arg.rfind(L"--", 0) == 0 && arg.size() > 2 && !hasValue) {
      options.error = "missing value for " + toUtf8(arg);
    } else if (arg == L"--pid") {
      if (!parseNumber(args[++i], number)) options.error = "bad pid";
      options.filter.hasPid = true;
      options.filter.pid = static_cast<DWORD>(number);
    } else if (arg == L"--title") {
      options.filter.hasTitle = true;
      options.filter.title = args[++i];
    } else if (arg == L"--title-part") {
      options.filter.hasTitlePart = true;
      options.filter.titlePart = args[++i];
    } else if (arg == L"--class") {
      options.filter.hasClass = true;
      options.filter.className = args[++i];
    } else if (arg == L"--exe") {
      options.filter.hasExe = true;
      options.filter.exe = args[++i];
    } else if (arg == L"--pause") {
      if (!parseNumber(args[++i], number)) options.error = "bad pause";
      options.pauseMs = static_cast<DWORD>(number);
    } else if (arg == L"--timeout") {
      if (!parseNumber(args[++i], number)) options.error = "bad timeout";
      options.timeoutMs = static_cast<DWORD>(number);
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

std::wstring processImage(DWORD pid) {
  static std::map<DWORD, std::wstring> cache;
  auto found = cache.find(pid);
  if (found != cache.end()) return found->second;
  std::wstring image;
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process) {
    wchar_t buffer[32768];
    DWORD size = 32768;
    if (QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) image.assign(buffer, size);
  }
  cache[pid] = image;
  return image;
}

std::wstring className(HWND hwnd) {
  wchar_t buffer[256];
  int length = GetClassNameW(hwnd, buffer, 256);
  return std::wstring(buffer, length > 0 ? length : 0);
}

// The text through WM_GETTEXT, with a timeout so that a hung target cannot hang us.
std::wstring windowText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return std::wstring();
  std::vector<wchar_t> buffer(length + 2);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           2000, &copied))
    return std::wstring();
  return std::wstring(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
}

std::wstring titleOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::vector<wchar_t> buffer(length + 2);
  int copied = GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data(), copied > 0 ? copied : 0);
}

std::string boolJson(bool value) { return value ? "true" : "false"; }

std::string windowJson(HWND hwnd) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  std::string json = "{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(hwnd));
  json += ", \"pid\": " + std::to_string(pid) + ", \"tid\": " + std::to_string(tid);
  json += ", \"class\": " + jsonString(className(hwnd));
  json += ", \"title\": " + jsonString(titleOf(hwnd));
  json += ", \"visible\": " + boolJson(IsWindowVisible(hwnd));
  json += ", \"iconic\": " + boolJson(IsIconic(hwnd));
  json += ", \"enabled\": " + boolJson(IsWindowEnabled(hwnd));
  json += ", \"owner\": " + std::to_string(reinterpret_cast<UINT_PTR>(GetWindow(hwnd, GW_OWNER)));
  json += ", \"rect\": [" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
          std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + "]";
  json += ", \"exe\": " + jsonString(processImage(pid)) + "}";
  return json;
}

std::string rectJson(HWND hwnd) {
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  return "[" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
         std::to_string(rect.bottom) + "]";
}

bool matches(HWND hwnd, const WindowFilter& filter) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (filter.hasPid && pid != filter.pid) return false;
  if (filter.visibleOnly && !IsWindowVisible(hwnd)) return false;
  if (filter.hasClass && className(hwnd) != filter.className) return false;
  if (filter.hasTitle && titleOf(hwnd) != filter.title) return false;
  if (filter.hasTitlePart && titleOf(hwnd).find(filter.titlePart) == std::wstring::npos) return false;
  if (filter.hasExe && lstrcmpiW(processImage(pid).c_str(), filter.exe.c_str()) != 0) return false;
  return true;
}

BOOL CALLBACK collectWindow(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> topLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> descendants(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, collectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool parseWindow(const std::wstring& text, HWND& hwnd) {
  unsigned long long value = 0;
  if (!parseNumber(text, value)) return false;
  hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
  return IsWindow(hwnd);
}

std::wstring withoutAmpersands(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// A descendant control by numeric id, or else by its text (ampersands ignored).
HWND findControl(HWND parent, const std::wstring& idOrText) {
  unsigned long long id = 0;
  bool numeric = parseNumber(idOrText, id);
  std::wstring wanted = withoutAmpersands(idOrText);
  for (HWND child : descendants(parent)) {
    if (numeric && static_cast<unsigned long long>(GetDlgCtrlID(child)) == id) return child;
  }
  for (HWND child : descendants(parent)) {
    if (withoutAmpersands(windowText(child)) == wanted) return child;
  }
  return nullptr;
}

int usage(const std::string& message) {
  printError("winhelper: " + message);
  return 2;
}

int cmdList(const Options& options) {
  for (HWND hwnd : topLevelWindows()) {
    if (matches(hwnd, options.filter)) printLine(windowJson(hwnd));
  }
  return 0;
}

int cmdWait(Options options) {
  options.filter.visibleOnly = true;
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND hwnd : topLevelWindows()) {
      if (matches(hwnd, options.filter)) {
        printLine(windowJson(hwnd));
        return 0;
      }
    }
    if (GetTickCount() - start >= options.timeoutMs) return 1;
    Sleep(30);
  }
}

int cmdProcs(const Options& options) {
  KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    std::wstring image = processImage(entry.th32ProcessID);
    if (options.filter.hasExe && lstrcmpiW(image.c_str(), options.filter.exe.c_str()) != 0) continue;
    printLine("{\"pid\": " + std::to_string(entry.th32ProcessID) + ", \"ppid\": " +
              std::to_string(entry.th32ParentProcessID) + ", \"name\": " + jsonString(entry.szExeFile) +
              ", \"exe\": " + jsonString(image) + "}");
  }
  return 0;
}

int cmdTexts(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 1 || !parseWindow(options.positional[0], hwnd)) return usage("texts HWND");
  std::string self = windowJson(hwnd);
  self.insert(self.size() - 1, ", \"text\": " + jsonString(windowText(hwnd)) + ", \"style\": " +
                                   std::to_string(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE))) +
                                   ", \"exstyle\": " +
                                   std::to_string(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE))));
  printLine(self);
  for (HWND child : descendants(hwnd)) {
    printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(child)) +
              ", \"parent\": " + std::to_string(reinterpret_cast<UINT_PTR>(GetParent(child))) +
              ", \"id\": " + std::to_string(GetDlgCtrlID(child)) + ", \"class\": " + jsonString(className(child)) +
              ", \"text\": " + jsonString(windowText(child)) + ", \"visible\": " + boolJson(IsWindowVisible(child)) +
              ", \"enabled\": " + boolJson(IsWindowEnabled(child)) + ", \"style\": " +
              std::to_string(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE))) + ", \"exstyle\": " +
              std::to_string(static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE))) + ", \"rect\": " +
              rectJson(child) + "}");
  }
  return 0;
}

int cmdProgress(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 2 || !parseWindow(options.positional[0], hwnd)) return usage("progress HWND ID");
  HWND bar = findControl(hwnd, options.positional[1]);
  if (!bar) return usage("no such control");
  // PBM_GETRANGE with a null pointer returns one limit; a pointer would not cross processes.
  // A busy machine can keep the target's thread from answering for a while: a
  // reading that did not arrive is an error, never a position of 0.
  DWORD_PTR pos = 0, low = 0, high = 0;
  if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 10000, &pos) ||
      !SendMessageTimeoutW(bar, PBM_GETRANGE, TRUE, 0, SMTO_NORMAL, 10000, &low) ||
      !SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 10000, &high)) {
    printError("winhelper: the progress bar did not answer");
    return 1;
  }
  printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(bar)) + ", \"pos\": " +
            std::to_string(static_cast<int>(pos)) + ", \"min\": " + std::to_string(static_cast<int>(low)) +
            ", \"max\": " + std::to_string(static_cast<int>(high)) + "}");
  return 0;
}

int cmdPress(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 2 || !parseWindow(options.positional[0], hwnd))
    return usage("press HWND ID|TEXT [--command]");
  HWND button = findControl(hwnd, options.positional[1]);
  if (!button) {
    printError("winhelper: no such button");
    return 1;
  }
  int id = GetDlgCtrlID(button);
  std::wstring text = windowText(button);
  // Posted, not sent: the click may open another modal window, which would block a send.
  BOOL posted = options.command ? PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                               reinterpret_cast<LPARAM>(button))
                                : PostMessageW(button, BM_CLICK, 0, 0);
  printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(button)) + ", \"id\": " + std::to_string(id) +
            ", \"text\": " + jsonString(text) + ", \"posted\": " + boolJson(posted) + "}");
  return posted ? 0 : 1;
}

int cmdWatch(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 2 || !parseWindow(options.positional[0], hwnd))
    return usage("watch HWND ID [--timeout MS]");
  HWND bar = findControl(hwnd, options.positional[1]);
  if (!bar) return usage("no such control");
  DWORD start = GetTickCount();
  int lastPos = -1, lastVisible = -1;
  while (IsWindow(hwnd) && GetTickCount() - start < options.timeoutMs) {
    DWORD_PTR pos = 0;
    if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos)) break;
    int visible = IsWindowVisible(hwnd) ? 1 : 0;
    if (static_cast<int>(pos) != lastPos || visible != lastVisible) {
      lastPos = static_cast<int>(pos);
      lastVisible = visible;
      printLine("{\"t\": " + std::to_string(GetTickCount() - start) + ", \"pos\": " + std::to_string(lastPos) +
                ", \"visible\": " + boolJson(visible != 0) + "}");
    }
    Sleep(10);
  }
  printLine("{\"t\": " + std::to_string(GetTickCount() - start) + ", \"end\": " +
            jsonString(IsWindow(hwnd) ? L"timeout" : L"gone") + "}");
  return 0;
}

// The control that has the keyboard focus in the window's thread when that control is the
// window or lies in it, else nullptr (a dialog that has just opened may not have moved the focus
// into itself yet).
HWND focusIn(HWND hwnd) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info) && info.hwndFocus != nullptr &&
      (info.hwndFocus == hwnd || IsChild(hwnd, info.hwndFocus)))
    return info.hwndFocus;
  return nullptr;
}

// Posted like the keyboard's own messages, so that the target's message loop
// (IsDialogMessage in a dialog) treats them as a key press. The key goes to the focused
// control once the window's thread reports one inside the window (waited for up to 10 s),
// else to the window itself, whose dialog loop takes it too. The dialog may act on the
// WM_KEYDOWN and close before the rest is posted (a busy machine need only pause this
// program between two posts): a window that is gone by then has taken the key.
int cmdKey(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 2 || !parseWindow(options.positional[0], hwnd))
    return usage("key HWND enter|escape|tab|N");
  const std::wstring& name = options.positional[1];
  unsigned long long key = 0;
  if (name == L"enter") key = VK_RETURN;
  else if (name == L"escape") key = VK_ESCAPE;
  else if (name == L"tab") key = VK_TAB;
  else if (!parseNumber(name, key)) return usage("unknown key");
  UINT scan = MapVirtualKeyW(static_cast<UINT>(key), 0);
  HWND target = nullptr;
  BOOL posted = FALSE;
  DWORD start = GetTickCount();
  while (!posted && IsWindow(hwnd)) {
    target = focusIn(hwnd);
    if (target == nullptr && GetTickCount() - start >= 10000) target = hwnd;
    // The focused control may be destroyed between the look-up and the post: look again.
    if (target != nullptr) posted = PostMessageW(target, WM_KEYDOWN, static_cast<WPARAM>(key), 1 | (scan << 16));
    if (!posted) Sleep(10);
  }
  bool taken = false;
  auto postRest = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    if (!posted || taken) return;
    Sleep(options.pauseMs);
    if (PostMessageW(target, message, wParam, lParam)) return;
    if (!IsWindow(target)) taken = true;
    else posted = FALSE;
  };
  if (key == VK_RETURN) postRest(WM_CHAR, L'\r', 1 | (scan << 16));
  if (key == VK_ESCAPE) postRest(WM_CHAR, 27, 1 | (scan << 16));
  postRest(WM_KEYUP, static_cast<WPARAM>(key), 1 | (scan << 16) | 0xC0000000u);
  printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(target)) + ", \"id\": " +
            std::to_string(taken ? 0 : GetDlgCtrlID(target)) + ", \"class\": " +
            jsonString(taken ? L"" : className(target)) + ", \"posted\": " + boolJson(posted) +
            ", \"taken_at_once\": " + boolJson(taken) + "}");
  return posted ? 0 : 1;
}

int cmdType(const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 3 || !parseWindow(options.positional[0], hwnd))
    return usage("type HWND ID|TEXT|self TEXT");
  HWND control = options.positional[1] == L"self" ? hwnd : findControl(hwnd, options.positional[1]);
  if (!control) {
    printError("winhelper: no such control");
    return 1;
  }
  BOOL posted = TRUE;
  for (wchar_t unit : options.positional[2]) posted = posted && PostMessageW(control, WM_CHAR, unit, 1);
  printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(control)) + ", \"id\": " +
            std::to_string(GetDlgCtrlID(control)) + ", \"posted\": " + boolJson(posted) + "}");
  return posted ? 0 : 1;
}

// Waits up to two seconds for an asynchronous state change to become visible.
template <typename Condition>
bool waitFor(Condition condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

int cmdWindowAction(const std::wstring& action, const Options& options) {
  HWND hwnd = nullptr;
  if (options.positional.size() != 1 || !parseWindow(options.positional[0], hwnd))
    return usage(toUtf8(action) + " HWND");
  bool done = false;
  if (action == L"minimize") {
    ShowWindowAsync(hwnd, SW_MINIMIZE);
    done = waitFor([&] { return IsIconic(hwnd) != FALSE; });
  } else if (action == L"close") {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    done = waitFor([&] { return !IsWindow(hwnd); });
  } else {
    SetForegroundWindow(hwnd);
    done = waitFor([&] { return GetForegroundWindow() == hwnd; });
  }
  printLine("{\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(hwnd)) + ", \"done\": " + boolJson(done) + "}");
  return done ? 0 : 1;
}

int cmdForeground() {
  HWND hwnd = GetForegroundWindow();
  printLine(hwnd ? windowJson(hwnd) : std::string("{\"hwnd\": 0}"));
  return 0;
}

}  // namespace

int main() {
  std::vector<std::wstring> args = helperArguments();
  if (args.empty())
    return usage("list|wait|procs|texts|progress|watch|press|key|type|minimize|close|activate|foreground ...");
  const std::wstring& command = args[0];
  Options options = parseOptions(args, 1);
  if (!options.error.empty()) return usage(options.error);
  if (command == L"list") return cmdList(options);
  if (command == L"wait") return cmdWait(options);
  if (command == L"procs") return cmdProcs(options);
  if (command == L"texts") return cmdTexts(options);
  if (command == L"progress") return cmdProgress(options);
  if (command == L"press") return cmdPress(options);
  if (command == L"key") return cmdKey(options);
  if (command == L"watch") return cmdWatch(options);
  if (command == L"type") return cmdType(options);
  if (command == L"minimize" || command == L"close" || command == L"activate")
    return cmdWindowAction(command, options);
  if (command == L"foreground") return cmdForeground();
  return usage("unknown command " + toUtf8(command));
}
