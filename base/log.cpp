#include "base/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/environment.h"
#include "base/launch_context.h"
#include "base/process_lock.h"
#include "base/text_format.h"
#include "base/win_handles.h"

namespace {

// Wine's _tempnam crashes on a TMP of 257 to 260 characters and returns
// garbage names from 248 on; a TMP that long takes the fixed fallback path.
constexpr size_t kTempnamTmpLimit = 247;

// The file stays open for the run and every line goes to the system in one
// WriteFile before the call returns: a crash loses nothing that was logged,
// without an open and a close per line (a run unpacking a runtime writes
// thousands of lines). Readers may open it meanwhile, and it may be deleted
// as when it was closed between lines.
constexpr DWORD kLogSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

struct LogState {
  ProcessLock lock;
  std::string path;
  bool hasPath = false;
  KernelHandle file;
  bool initialised = false;
  bool keep = false;
  // Set once the exit handler has closed and deleted the file: nothing after it recreates the log.
  bool removed = false;
  bool errorLogged = false;
};

LogState& state() {
  static LogState s;
  return s;
}

// Constructs the state (and its lock) before WinMain, while only one thread runs.
const bool kStateReady = (state(), true);

struct LogLock : LockHold {
  LogLock() : LockHold(state().lock) {}
};

bool environmentSaysYes(const char* name) {
  char value[8];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value && std::strcmp(value, "yes") == 0;
}

// _tempnam checks that a name is free, not that it stays free: launchers
// started in the same instant can be handed the same name (Wine's hands it to
// each of them once the first has deleted its probe file). Creating the file
// only if it is new keeps two runs from writing, and truncating, one log.
constexpr int kNameAttempts = 10;

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), access, kLogSharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

// The text as the run-time library's text streams wrote it: every "\n" becomes CR LF.
void appendText(std::string& out, const std::string& text) {
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

void writeThrough(const std::string& text) {
  DWORD written = 0;
  // Write errors are ignored: the log has no one to report them to.
  WriteFile(state().file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void removeAtExit() {
  LogState& s = state();
  if (s.keep || !s.hasPath) return;
  s.file.reset();
  s.removed = true;
  DeleteFileA(s.path.c_str());
}

// Chooses the file and writes the header on first use; later, when no file
// could be opened, tries the path again for appending.
void openLog() {
  LogState& s = state();
  if (s.removed) return;
  if (s.hasPath && !s.file) s.file.reset(openFile(s.path, FILE_APPEND_DATA, OPEN_ALWAYS));
  if (s.initialised) return;
  s.initialised = true;
  bool wanted = gLaunch.createLog || environmentSaysYes("RUNDLE_LOG") || environmentSaysYes("VELKIT_LOG");
  if (wanted) s.keep = true;
  else std::atexit(removeAtExit);
  // _tempnam reads the C runtime's copy of the environment; the system's copy
  // may differ, so both must be short enough.
  const char* crtTmp = std::getenv("TMP");
  bool tmpFits = environmentValue("TMP").size() <= kTempnamTmpLimit &&
                 (crtTmp == nullptr || std::strlen(crtTmp) <= kTempnamTmpLimit);
  for (int attempt = 0; tmpFits && !s.file && attempt < kNameAttempts; ++attempt) {
    char* name = _tempnam("c:\\", "vlkt_nlog_");
    if (name == nullptr) break;
    s.path = name;
    s.hasPath = true;
    std::free(name);
    s.file.reset(openFile(s.path, GENERIC_WRITE, CREATE_NEW));
    if (!s.file && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!s.file) {
    s.path = "c:\\vlkt_nlog";
    s.hasPath = true;
    s.file.reset(openFile(s.path, GENERIC_WRITE, CREATE_ALWAYS));
  }
  if (s.file) {
    char executable[8192];
    DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (n >= sizeof executable) n = sizeof executable - 1;
    executable[n] = '\0';
    time_t now = time(nullptr);
    const char* when = ctime(&now);
    std::string header;
    appendText(header, formatText("Started executable %s at %s\n", executable, when ? when : "\n"));
    writeThrough(header);
  }
}

void writeLine(const char* prefix, const char* format, va_list args) {
  LogLock guard;
  openLog();
  LogState& s = state();
  if (prefix) s.errorLogged = true;
  if (!s.file) return;
  std::string line;
  if (prefix) line = prefix;
  appendText(line, formatTextV(format, args));
  line += "\r\n";
  writeThrough(line);
}

}  // namespace

void logInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(nullptr, format, args);
  va_end(args);
}

void logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine("ERROR: ", format, args);
  va_end(args);
}

bool logHasError() {
  LogLock guard;
  return state().errorLogged;
}

const char* logFilePath() {
  LogLock guard;
  LogState& s = state();
  if (!s.initialised) openLog();
  s.keep = true;
  return s.hasPath ? s.path.c_str() : nullptr;
}

bool logFileState(std::string& path, bool& kept) {
  LogLock guard;
  const LogState& s = state();
  if (!s.initialised || !s.hasPath) return false;
  path = s.path;
  kept = s.keep;
  return true;
}

void logRemoveUnlessKept() {
  LogLock guard;
  removeAtExit();
}
