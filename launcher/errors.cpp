/*
 * Shows error texts in a box or on standard error and ends the process. The narrow and the wide
 * route both append the log's path, cut the result to one limit and pick the output by
 * gLaunch.errorBoxes. The fail functions show their text first and then go through exitLauncher,
 * which clears gLaunch.tempDir before it flushes the streams and settles the log, because the
 * removal still writes log lines.
 */
#include "launcher/errors.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launch_context.h"
#include "launcher/log.h"
#include "launcher/paths.h"
#include "media/config.h"

namespace {

constexpr size_t kMessageLimit = 8191;

// Empty when there is no log, which the callers take as the sign to leave out the "Log:" tail. A
// path that cannot be resolved, or would not fit the buffer, is returned as it was.
std::string longLogPath() {
  const char* path = logFilePath();
  if (path == nullptr) return std::string();
  char buffer[PATH_BUFFER];
  DWORD n = resolveLongPath(path, buffer, sizeof buffer);
  return (n > 0 && n < sizeof buffer) ? std::string(buffer) : std::string(path);
}

// Wide text on standard error: straight to a console, otherwise in the ANSI code page.
void writeWideToStderr(const std::wstring& text) {
  // What the C stream still holds goes out first, as WriteConsoleW bypasses it.
  std::fflush(stderr);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0, written = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // The explicit length keeps the terminator out of the count; empty text gives 0 and writes
  // nothing.
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], n, nullptr, nullptr);
  std::fwrite(narrow.data(), 1, narrow.size(), stderr);
  std::fflush(stderr);
}

// FindFirstFileA lists both entries; following them, removeTree would re-enter its own directory
// or climb into the parent.
bool isDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Works depth first, since RemoveDirectoryA takes only empty directories. Failures are passed
// over: a file in use stays, and so do the directories above it.
void removeTree(const std::string& directory) {
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((prefix + "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (isDotEntry(data.cFileName)) continue;
    std::string entry = prefix + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      logInfo("attempting to remove %s (%d)", entry.c_str(), 1);
      // A junction or directory link is removed itself; what it points to stays untouched.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeTree(entry);
      RemoveDirectoryA(entry.c_str());
    } else {
      logInfo("attempting to delete %s", entry.c_str());
      DeleteFileA(entry.c_str());
    }
  } while (FindNextFileA(find, &data));
  // An open search handle would keep the caller from removing this directory.
  FindClose(find);
}

}  // namespace

void showError(const char* text) {
  std::string message = text;
  std::string log = longLogPath();
  if (!log.empty()) message += "\n\nLog: " + log;
  if (message.size() > kMessageLimit) message.resize(kMessageLimit);
  if (gLaunch.errorBoxes) {
    std::string caption = configString(1000);
    MessageBoxA(gLaunch.dialogWindow, message.c_str(), caption.c_str(), MB_ICONERROR);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
  }
}

void showErrorW(const wchar_t* text) {
  std::wstring message = text;
  std::string log = longLogPath();
  if (!log.empty()) {
    std::wstring wideLog;
    int n = MultiByteToWideChar(CP_ACP, 0, log.c_str(), -1, nullptr, 0);
    if (n > 0) {
      wideLog.resize(n);
      MultiByteToWideChar(CP_ACP, 0, log.c_str(), -1, &wideLog[0], n);
      // The -1 length counts the terminator: an 8-character path gives n = 9 and is cut back to 8,
      // so no null character lands in the message.
      wideLog.resize(n - 1);
    }
    message += L"\n\nLog: " + wideLog;
  }
  if (message.size() > kMessageLimit) message.resize(kMessageLimit);
  if (gLaunch.errorBoxes) {
    std::wstring caption = configWideString(20013);
    MessageBoxW(gLaunch.dialogWindow, message.c_str(), caption.c_str(), MB_ICONERROR);
  } else {
    writeWideToStderr(message + L"\n");
  }
}

void showErrorKey(int key, const char* argument) {
  std::string text = configString(key);
  size_t at;
  if (argument != nullptr && (at = text.find("{0}")) != std::string::npos) text.replace(at, 3, argument);
  showError(text.c_str());
}

void fail(const char* text) {
  showError(text);
  exitLauncher(1);
}

void failW(int key) {
  showErrorW(configWideString(key).c_str());
  exitLauncher(1);
}

void failKey(int key, const char* argument) {
  showErrorKey(key, argument);
  exitLauncher(1);
}

void exitLauncher(int code) {
  if (!gLaunch.tempDir.empty()) {
    // The launch sequence works inside the directory, and no system removes a
    // process's current directory: step out into its parent first.
    std::string parent = gLaunch.tempDir;
    while (!parent.empty() && parent.back() == '\\') parent.pop_back();
    size_t cut = parent.find_last_of('\\');
    // The backslash is kept: "C:\run1" gives "C:\", whereas "C:" alone would mean that drive's
    // current directory.
    if (cut != std::string::npos) SetCurrentDirectoryA(parent.substr(0, cut + 1).c_str());
    emptyDirectory(gLaunch.tempDir);
    RemoveDirectoryA(gLaunch.tempDir.c_str());
  }
  std::fflush(nullptr);
  logRemoveUnlessKept();
  ExitProcess(static_cast<UINT>(code));
}

void emptyDirectory(const std::string& directory) {
  // An empty path would turn into "\" in removeTree, the root of the current drive.
  if (directory.empty() || directory[0] == '.') return;
  logInfo("emptying %s", directory.c_str());
  removeTree(directory);
}
