#include "base/log.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/environment.h"
#include "base/launch_context.h"
#include "base/text_format.h"

namespace {

// Wine's _tempnam crashes on a TMP of 257 to 260 characters and returns
// garbage names from 248 on; a TMP that long takes the fixed fallback path.
constexpr size_t kTempnamTmpLimit = 247;

struct LogState {
  CRITICAL_SECTION lock;
  std::string path;
  bool hasPath = false;
  FILE* stream = nullptr;
  bool initialised = false;
  bool keep = false;
  bool errorLogged = false;
  LogState() { InitializeCriticalSection(&lock); }
};

LogState& state() {
  static LogState s;
  return s;
}

// Constructs the state (and its lock) before WinMain, while only one thread runs.
const bool kStateReady = (state(), true);

class LogLock {
 public:
  LogLock() { EnterCriticalSection(&state().lock); }
  ~LogLock() { LeaveCriticalSection(&state().lock); }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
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

FILE* createNewFile(const char* path) {
  int descriptor = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  FILE* stream = _fdopen(descriptor, "w");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

void removeAtExit() {
  LogState& s = state();
  if (!s.keep && s.hasPath) DeleteFileA(s.path.c_str());
}

// Opens the stream for one write; chooses the file and writes the header on first use.
void openLog() {
  LogState& s = state();
  if (s.hasPath && s.stream == nullptr) s.stream = std::fopen(s.path.c_str(), "a");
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
  for (int attempt = 0; tmpFits && s.stream == nullptr && attempt < kNameAttempts; ++attempt) {
    char* name = _tempnam("c:\\", "vlkt_nlog_");
    if (name == nullptr) break;
    s.path = name;
    s.hasPath = true;
    std::free(name);
    s.stream = createNewFile(s.path.c_str());
    if (s.stream == nullptr && errno != EEXIST) break;
  }
  if (s.stream == nullptr) {
    s.path = "c:\\vlkt_nlog";
    s.hasPath = true;
    s.stream = std::fopen(s.path.c_str(), "w");
  }
  if (s.stream != nullptr) {
    char executable[8192];
    DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (n >= sizeof executable) n = sizeof executable - 1;
    executable[n] = '\0';
    time_t now = time(nullptr);
    const char* when = ctime(&now);
    std::fputs(formatText("Started executable %s at %s\n", executable, when ? when : "\n").c_str(), s.stream);
    std::fflush(s.stream);
  }
}

void writeLine(const char* prefix, const char* format, va_list args) {
  LogLock guard;
  openLog();
  LogState& s = state();
  if (prefix) s.errorLogged = true;
  if (s.stream == nullptr) return;
  if (prefix) std::fputs(prefix, s.stream);
  std::fputs(formatTextV(format, args).c_str(), s.stream);
  std::fputs("\n", s.stream);
  std::fclose(s.stream);
  s.stream = nullptr;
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
  if (!s.initialised) {
    openLog();
    if (s.stream) {
      std::fclose(s.stream);
      s.stream = nullptr;
    }
  }
  s.keep = true;
  return s.hasPath ? s.path.c_str() : nullptr;
}

void logRemoveUnlessKept() {
  LogLock guard;
  removeAtExit();
}
