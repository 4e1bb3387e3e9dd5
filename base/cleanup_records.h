// What the end-of-run cleanup watcher is started with and told. The launcher
// starts a copy of its own executable with the marker and two handle values
// (its own process, the read end of a pipe), then writes records to the pipe
// as it learns what the run makes. Portable: no Windows header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The first word of the watcher's command line (after the program).
extern const char kCleanupMarker[];
// The file that the Java side puts into the run directory before it starts the
// launcher again after a change of language: the run's files are handed over
// to the restarted launcher, whose own end removes them.
extern const char kHandOverName[];

struct CleanupPlan {
  std::string base;       // the base temporary path the run directory was made below
  std::string directory;  // the run directory; empty: none
  std::string log;        // the diagnostic log; empty: none
  bool logKept = false;
  std::vector<std::string> files;  // transient files of a step still under way, in the base
};

enum class CleanupRecord { Base, Directory, Log, KeepLog, File, FileDone };

// One record, ending in "\n": "base <path>", "dir <path>", "log <path>", "keep"
// (the value is ignored for "keep"), "file <path>" (a step's transient file now
// exists), "done <path>" (the step has removed it). Paths hold no line break.
std::string cleanupRecord(CleanupRecord kind, const std::string& value = std::string());
// Applies every complete line of `text` to `plan`, in order (a later "dir"
// replaces an earlier one, a "done" takes back its "file"); a line cut short
// at the end or of an unknown kind is ignored.
void applyCleanupRecords(const std::string& text, CleanupPlan& plan);

// The watcher's arguments: "__vlkt_cleanup 124 2c" (hexadecimal handle values).
std::string cleanupArguments(uint64_t process, uint64_t pipe);
// True for a command line (the program token removed) that is exactly the
// marker, a blank, a hexadecimal number, a blank and another one.
bool parseCleanupArguments(const std::string& commandLine, uint64_t& process, uint64_t& pipe);
