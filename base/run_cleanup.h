// The end-of-run cleanup. Files that the JVM holds (an unpacked runtime's
// jvm.dll, an open jar) cannot be deleted by the process that holds them, and
// a run may end inside the JVM (System.exit), by a crash or by being killed:
// so a watcher acts once the process has gone. The watcher is a copy of this
// executable started with the cleanup marker; it holds an inherited handle to
// this process, reads what the run made from a pipe, waits for the process to
// end (however it ends), then removes the run directory and its marker file
// (only when they have the shape of what this launcher makes below the base
// temporary path) and the log unless it is kept. A run directory that holds
// the hand-over file goes to the launcher restarted in it.
#pragma once
#include <string>

// Starts the watcher on a thread of its own and returns at once; records
// written meanwhile wait in the pipe. Once per process.
void startCleanupWatcher();
// Waits until the watcher's start is done (at most a few seconds): before a
// way out that the watcher must see.
void awaitCleanupWatcher();
// This run's directory and the base path it was made below.
void cleanupRunDirectory(const std::string& directory, const std::string& base);
// The log's path and whether it stays, when that changed since last told.
void cleanupNoteLog();

// The watcher's side: true when `commandLine` (without the program) is the
// watcher's; then it serves it and ends the process, and never returns.
bool serveCleanupWatcher(const std::string& commandLine);
