#include "base/run_cleanup.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/cleanup_records.h"
#include "base/log.h"
#include "base/path_rules.h"
#include "base/paths.h"
#include "base/process_lock.h"
#include "base/tree_removal.h"
#include "base/win_handles.h"

namespace {

constexpr DWORD kPipeSize = 65536;
constexpr DWORD kStartWaitMs = 5000;
// Files of a process that has just ended (a child that inherited a handle, an
// image still mapped) may take a moment to be released.
constexpr int kRemovalAttempts = 50;
constexpr DWORD kRemovalPauseMs = 100;
constexpr size_t kWidePathLimit = 32768;

struct WatcherState {
  ProcessLock lock;
  HANDLE write = nullptr;  // the pipe's write end; null once the watcher is gone or failed
  HANDLE read = nullptr;   // until the start thread hands it on
  HANDLE thread = nullptr;
  bool started = false;
  std::string log;
  bool logKept = false;
};

WatcherState& watcher() {
  static WatcherState s;
  return s;
}

// Constructs the state before WinMain, while only one thread runs.
const bool kWatcherReady = (watcher(), true);

struct WatcherLock : LockHold {
  WatcherLock() : LockHold(watcher().lock) {}
};

// Caller holds the lock.
void closeWrite() {
  if (watcher().write != nullptr) CloseHandle(watcher().write);
  watcher().write = nullptr;
}

void send(const std::string& record) {
  WatcherLock guard;
  HANDLE write = watcher().write;
  if (write == nullptr) return;
  DWORD done = 0;
  for (size_t at = 0; at < record.size(); at += done) {
    if (!WriteFile(write, record.data() + at, static_cast<DWORD>(record.size() - at), &done, nullptr) || done == 0) {
      closeWrite();
      return;
    }
  }
}

HANDLE inheritableCopy(HANDLE handle, DWORD access, DWORD options) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, options)) return nullptr;
  return copy;
}

std::wstring moduleFileName() {
  std::wstring path(kWidePathLimit, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  return path;
}

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return (n > 0 && n <= MAX_PATH) ? std::wstring(buffer, n) : std::wstring();
}

// A process attribute list that limits inheritance to given handles; looked up
// at run time (Windows Vista on), without it every inheritable handle goes.
class InheritList {
 public:
  InheritList() = default;
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (ready_) remove_(list());
  }
  bool restrictTo(HANDLE* handles, size_t count) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    auto initialize = reinterpret_cast<Initialize>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "InitializeProcThreadAttributeList")));
    auto update = reinterpret_cast<Update>(reinterpret_cast<void*>(GetProcAddress(kernel, "UpdateProcThreadAttribute")));
    remove_ = reinterpret_cast<Remove>(reinterpret_cast<void*>(GetProcAddress(kernel, "DeleteProcThreadAttributeList")));
    if (initialize == nullptr || update == nullptr || remove_ == nullptr) return false;
    SIZE_T size = 0;
    initialize(nullptr, 1, 0, &size);
    if (size == 0) return false;
    storage_.assign(size, '\0');
    if (!initialize(list(), 1, 0, &size)) return false;
    ready_ = true;
    return update(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr, nullptr) !=
           FALSE;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&storage_[0]); }

 private:
  using Initialize = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
  using Update = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
  using Remove = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);
  std::string storage_;
  Remove remove_ = nullptr;
  bool ready_ = false;
};

// Starts the watcher with inheritable copies of this process's handle and of
// the pipe's read end; the copies are closed again at once, so a child started
// later inherits neither. The watcher stands in the system directory (not in
// the run directory, which it is to remove), without standard handles (a
// caller waiting for this process's output must not wait for the watcher) and
// below normal priority (it only waits, then deletes).
DWORD WINAPI startWatcher(LPVOID) {
  HANDLE read = nullptr;
  {
    WatcherLock guard;
    read = watcher().read;
    watcher().read = nullptr;
  }
  KernelHandle pipe(read);
  KernelHandle self(inheritableCopy(GetCurrentProcess(), SYNCHRONIZE, 0));
  KernelHandle inheritedPipe(inheritableCopy(pipe.get(), 0, DUPLICATE_SAME_ACCESS));
  pipe.reset();
  std::wstring exe = moduleFileName();
  bool started = false;
  DWORD error = 0;
  if (self && inheritedPipe && !exe.empty()) {
    std::string arguments = cleanupArguments(reinterpret_cast<uintptr_t>(self.get()),
                                             reinterpret_cast<uintptr_t>(inheritedPipe.get()));
    std::wstring command = L"\"" + exe + L"\" " + std::wstring(arguments.begin(), arguments.end());
    std::wstring directory = systemDirectory();
    // Only the two handles go to the watcher: any other inheritable handle open
    // at this moment (a log line being written, say) would be held by it too.
    InheritList only;
    HANDLE handles[] = {self.get(), inheritedPipe.get()};
    bool restricted = only.restrictTo(handles, 2);
    STARTUPINFOEXW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = restricted ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.lpAttributeList = restricted ? only.list() : nullptr;
    DWORD flags = DETACHED_PROCESS | BELOW_NORMAL_PRIORITY_CLASS | (restricted ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION process;
    // Out of a job that would end it together with this process, where the job allows it.
    for (DWORD breakaway : {static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB), static_cast<DWORD>(0)}) {
      started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, TRUE, flags | breakaway, nullptr,
                               directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                               &process) != FALSE;
      if (started) break;
      error = GetLastError();
    }
    // The watcher runs on its own; its handles are not needed.
    if (started) ownProcess(process);
  } else {
    error = GetLastError();
  }
  if (!started) {
    logInfo("cleanup watcher not started (error %d)", static_cast<int>(error));
    WatcherLock guard;
    closeWrite();
  }
  return 0;
}

// ---------------------------------------------------------------------------- the watcher

std::string readAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The run directory is kept for a look at what the run left when asked for as
// the log is: "yes" exactly in VELKIT_KEEP_TEMP or RUNDLE_KEEP_TEMP.
bool keepAskedFor() {
  for (const char* name : {"VELKIT_KEEP_TEMP", "RUNDLE_KEEP_TEMP"}) {
    char value[8];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n > 0 && n < sizeof value && std::string(value) == "yes") return true;
  }
  return false;
}

bool removeFile(const std::string& path) {
  if (path.empty() || !exists(path)) return true;
  DeleteFileA(path.c_str());
  return !exists(path);
}

// Removes what is left; true when nothing of it remains.
bool removeLeftovers(const std::string& directory, const std::vector<std::string>& files) {
  bool done = true;
  if (!directory.empty() && exists(directory)) {
    removeDirectoryTreeQuietly(directory);
    done = done && !exists(directory);
  }
  for (const std::string& file : files) done = removeFile(file) && done;
  return done;
}

[[noreturn]] void watch(HANDLE process, HANDLE pipe) {
  std::string text = readAll(pipe);
  CloseHandle(pipe);
  // Nothing is removed unless the launcher has really ended.
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) ExitProcess(0);
  CloseHandle(process);
  CleanupPlan plan;
  applyCleanupRecords(text, plan);
  std::string directory, marker;
  if (isRunDirectoryPath(plan.directory, plan.base) && !keepAskedFor()) {
    std::string handOver = plan.directory + "\\" + kHandOverName;
    if (exists(handOver)) {
      // A language restart goes on in this directory; its own watcher removes it.
      DeleteFileA(handOver.c_str());
    } else {
      directory = plan.directory;
      marker = runMarkerFile(plan.directory, plan.base);
    }
  }
  std::vector<std::string> files = {marker, plan.logKept ? std::string() : plan.log};
  for (const std::string& file : plan.files)
    if (isTempFilePath(file, plan.base)) files.push_back(file);
  for (int attempt = 0; attempt < kRemovalAttempts && !removeLeftovers(directory, files); ++attempt)
    Sleep(kRemovalPauseMs);
  ExitProcess(0);
}

}  // namespace

void startCleanupWatcher() {
  {
    WatcherLock guard;
    WatcherState& s = watcher();
    if (s.started) return;
    s.started = true;
    if (!CreatePipe(&s.read, &s.write, nullptr, kPipeSize)) {
      s.read = s.write = nullptr;
      return;
    }
  }
  cleanupNoteLog();
  HANDLE thread = CreateThread(nullptr, 0, startWatcher, nullptr, 0, nullptr);
  WatcherLock guard;
  if (thread == nullptr) {
    CloseHandle(watcher().read);
    watcher().read = nullptr;
    closeWrite();
    return;
  }
  watcher().thread = thread;
}

void awaitCleanupWatcher() {
  HANDLE thread = nullptr;
  {
    WatcherLock guard;
    thread = watcher().thread;
  }
  if (thread != nullptr) WaitForSingleObject(thread, kStartWaitMs);
}

void cleanupRunDirectory(const std::string& directory, const std::string& base) {
  send(cleanupRecord(CleanupRecord::Base, base) + cleanupRecord(CleanupRecord::Directory, directory));
}

void cleanupNoteLog() {
  std::string path;
  bool kept = false;
  if (!logFileState(path, kept)) return;
  WatcherLock guard;  // the same lock again in send: a critical section may be entered twice
  WatcherState& s = watcher();
  if (s.write == nullptr) return;
  std::string records;
  if (path != s.log) records += cleanupRecord(CleanupRecord::Log, path);
  if (kept && !s.logKept) records += cleanupRecord(CleanupRecord::KeepLog);
  s.log = path;
  s.logKept = kept;
  if (!records.empty()) send(records);
}

void cleanupNoteFile(const std::string& path) { send(cleanupRecord(CleanupRecord::File, path)); }

void cleanupFileDone(const std::string& path) { send(cleanupRecord(CleanupRecord::FileDone, path)); }

bool serveCleanupWatcher(const std::string& commandLine) {
  uint64_t process = 0, pipe = 0;
  if (!parseCleanupArguments(commandLine, process, pipe)) return false;
  watch(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(process)), reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pipe)));
}
