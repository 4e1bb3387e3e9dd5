// Transient files that a step makes outside the run directory, each with the
// child process that writes it (the version check's output of "java.exe
// -version"). The step deletes its file itself; a way out of the process while
// the step runs (Cancel, a fatal error on another thread) ends the child and
// deletes the file instead, so that nothing of the run stays behind; if the
// process is killed, the cleanup watcher (told of each file) deletes it.
#pragma once
#include <windows.h>

#include <string>

// Held while a step makes its file, starts its child and lists them, and while
// it reads and deletes the file: a way out on another thread waits for that.
// After a way out has removed the pending files, taking it waits for the
// process's end.
class PendingFilesLock {
 public:
  PendingFilesLock();
  ~PendingFilesLock();
  PendingFilesLock(const PendingFilesLock&) = delete;
  PendingFilesLock& operator=(const PendingFilesLock&) = delete;
};

// Lists `path` and the child that writes it (null: none yet); listed again,
// the child is recorded. Under PendingFilesLock, from the file's making on.
void listPendingFile(const std::string& path, HANDLE child);
// Takes `path` off the list once the step has deleted it, before the child's
// handle is closed.
void unlistPendingFile(const std::string& path);

// The way out: ends each listed child (waiting for them a few hundred
// milliseconds at most in all) and deletes each listed file, then keeps the
// list locked until the process ends. exitLauncher calls it; the C runtime's
// exit (main returning, std::exit) calls it too.
void removePendingFiles();
