// The commands around a media file's configuration: `runtime-archive`, which
// turns a runtime into the archive a download serves, and `init`, which writes
// a starter configuration. Each returns the process's exit code and writes its
// messages as main's commands do ("mediabuild: ..." on standard error).
#pragma once
#include <string>
#include <vector>

// mediabuild runtime-archive IN OUT [--bits 32|64]
int runRuntimeArchive(const std::vector<std::string>& args);
// mediabuild init [FILE]
int runInit(const std::vector<std::string>& args);
