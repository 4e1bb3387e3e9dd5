// The lock of a piece of process-wide state (the log, the cleanup watcher's
// pipe, the pending files). It is made with its state, before WinMain while
// only one thread runs, and never deleted: threads may still take it while the
// process ends. The thread that holds it may take it again.
#pragma once
#include <windows.h>

struct ProcessLock {
  CRITICAL_SECTION section;
  ProcessLock() { InitializeCriticalSection(&section); }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
};

// Holds a ProcessLock for its scope.
class LockHold {
 public:
  explicit LockHold(ProcessLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.section); }
  ~LockHold() { LeaveCriticalSection(&lock_.section); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  ProcessLock& lock_;
};
