#include "base/errors.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/config_store.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/path_rules.h"
#include "base/paths.h"
#include "base/pending_files.h"
#include "base/run_cleanup.h"
#include "base/text_format.h"
#include "base/tree_removal.h"

namespace {

constexpr size_t kMessageLimit = 8191;

std::string longLogPath() {
  const char* path = logFilePath();
  cleanupNoteLog();  // the message names the log: it stays, whatever way the run ends
  if (path == nullptr) return std::string();
  char buffer[PATH_BUFFER];
  DWORD n = resolveLongPath(path, buffer, sizeof buffer);
  return (n > 0 && n < sizeof buffer) ? std::string(buffer) : std::string(path);
}

// Wide text on standard error: straight to a console, otherwise in the ANSI code page.
void writeWideToStderr(const std::wstring& text) {
  std::fflush(stderr);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0, written = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], n, nullptr, nullptr);
  std::fwrite(narrow.data(), 1, narrow.size(), stderr);
  std::fflush(stderr);
}

// A fatal end's reason is in the log: its caller logs it before the end. A run
// that has logged no error at all gets a line naming the message it ends with,
// so that no fatal end leaves a log without one.
void logUnexplainedEnd(const std::string& message) {
  if (!logHasError()) logError("fatal end without a logged reason: %s", message.c_str());
}

std::string keyNamed(ConfigKey key, const char* argument) {
  std::string named = formatText("message key %d", static_cast<int>(keyNumber(key)));
  if (argument != nullptr) named += formatText(" (%s)", argument);
  return named;
}

// Steps out of `directory` into its parent: no system removes a process's
// current directory, and the launch sequence works inside the run directory.
void leaveDirectory(const std::string& directory) {
  std::string parent = directory;
  while (!parent.empty() && parent.back() == '\\') parent.pop_back();
  size_t cut = parent.find_last_of('\\');
  if (cut != std::string::npos) SetCurrentDirectoryA(parent.substr(0, cut + 1).c_str());
}

}  // namespace

std::string errorMessage(const char* text) {
  std::string message = text;
  std::string log = longLogPath();
  if (!log.empty()) message += "\n\nLog: " + log;
  if (message.size() > kMessageLimit) message.resize(kMessageLimit);
  return message;
}

std::wstring errorMessageW(const wchar_t* text) {
  std::wstring message = text;
  std::string log = longLogPath();
  if (!log.empty()) {
    // The log path is a file name: narrow in the file functions' code page.
    std::wstring wideLog;
    if (!toWidePath(log, wideLog)) wideLog.assign(log.begin(), log.end());
    message += L"\n\nLog: " + wideLog;
  }
  if (message.size() > kMessageLimit) message.resize(kMessageLimit);
  return message;
}

void showError(const char* text) {
  std::string message = errorMessage(text);
  if (gLaunch.errorBoxes) {
    std::string caption = configString(ConfigKey::ErrorCaption);
    MessageBoxA(gLaunch.dialogWindow, message.c_str(), caption.c_str(), MB_ICONERROR);
  } else {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
}

void showErrorW(const wchar_t* text) {
  std::wstring message = errorMessageW(text);
  if (gLaunch.errorBoxes) {
    std::wstring caption = configWideString(ConfigKey::TextCaption);
    MessageBoxW(gLaunch.dialogWindow, message.c_str(), caption.c_str(), MB_ICONERROR);
  } else {
    writeWideToStderr(message + L"\n");
  }
}

void showErrorKey(ConfigKey key, const char* argument) {
  std::string text = configString(key);
  size_t at;
  if (argument != nullptr && (at = text.find("{0}")) != std::string::npos) text.replace(at, 3, argument);
  showError(text.c_str());
}

void fail(const char* text) {
  logUnexplainedEnd(text);
  showError(text);
  exitLauncher(1);
}

void failW(ConfigKey key) {
  logUnexplainedEnd(keyNamed(key, nullptr));
  showErrorW(configWideString(key).c_str());
  exitLauncher(1);
}

void failKey(ConfigKey key, const char* argument) {
  logUnexplainedEnd(keyNamed(key, argument));
  showErrorKey(key, argument);
  exitLauncher(1);
}

int showConfiguredBox(HWND__* owner, ConfigKey text, unsigned flags) {
  std::wstring message = configWideString(text);
  std::wstring caption = configWideString(ConfigKey::TextCaption);
  return MessageBoxW(owner, message.c_str(), caption.c_str(), flags);
}

void exitLauncher(int code) {
  // ExitProcess skips the C runtime's exit, which would do this too.
  removePendingFiles();
  const std::string& directory = gLaunch.tempDir;
  if (!directory.empty()) {
    if (isRunDirectoryPath(directory, gLaunch.tempBase)) {
      leaveDirectory(directory);
      removeDirectoryTree(directory);
      // The empty file that named the directory is no use once it is gone.
      std::string marker = runMarkerFile(directory, gLaunch.tempBase);
      if (!marker.empty() && GetFileAttributesA(directory.c_str()) == INVALID_FILE_ATTRIBUTES)
        DeleteFileA(marker.c_str());
    } else {
      // Only a directory that this launcher made may go: after a language
      // restart the run directory is whatever the current directory was.
      logInfo("not removing %s: not a run directory below %s", directory.c_str(),
              gLaunch.tempBase.empty() ? "the temporary path" : gLaunch.tempBase.c_str());
    }
  }
  std::fflush(nullptr);
  logRemoveUnlessKept();
  // What could not go while this process holds it goes once it has ended.
  awaitCleanupWatcher();
  ExitProcess(static_cast<UINT>(code));
}
