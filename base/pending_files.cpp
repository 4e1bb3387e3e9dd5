#include "base/pending_files.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/process_lock.h"
#include "base/run_cleanup.h"

namespace {

// A child that was just terminated lets go of its handles at once as a rule;
// the file is deleted after this even if it has not (the handle shares
// deletion, so the name goes when the child does).
constexpr DWORD kChildEndWaitMs = 300;

struct Pending {
  std::string path;
  HANDLE child;
};

struct PendingState {
  ProcessLock lock;
  std::vector<Pending> files;
};

PendingState& pending() {
  static PendingState s;
  return s;
}

// Constructs the state before WinMain, while only one thread runs, and hooks
// the way out through the C runtime's exit.
const bool kPendingReady = (pending(), std::atexit(removePendingFiles) == 0);

}  // namespace

PendingFilesLock::PendingFilesLock() { EnterCriticalSection(&pending().lock.section); }
PendingFilesLock::~PendingFilesLock() { LeaveCriticalSection(&pending().lock.section); }

void listPendingFile(const std::string& path, HANDLE child) {
  PendingFilesLock guard;
  for (Pending& file : pending().files) {
    if (file.path != path) continue;
    file.child = child;
    return;
  }
  pending().files.push_back({path, child});
  // The watcher removes it if the process is killed meanwhile.
  cleanupNoteFile(path);
}

void unlistPendingFile(const std::string& path) {
  PendingFilesLock guard;
  std::vector<Pending>& files = pending().files;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].path != path) continue;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    cleanupFileDone(path);
    return;
  }
}

void removePendingFiles() {
  // Never left: a step that comes back to its file meanwhile waits for the end.
  EnterCriticalSection(&pending().lock.section);
  std::vector<Pending>& files = pending().files;
  for (const Pending& file : files)
    if (file.child != nullptr) TerminateProcess(file.child, 1);
  DWORD started = GetTickCount();
  for (const Pending& file : files) {
    if (file.child != nullptr) {
      DWORD spent = GetTickCount() - started;
      WaitForSingleObject(file.child, spent < kChildEndWaitMs ? kChildEndWaitMs - spent : 0);
    }
    DeleteFileA(file.path.c_str());
  }
  files.clear();
}
