// Temporary names and this run's temporary directory.
#pragma once
#include <string>

// The base directory for temporary files; fatal (key 1015) when none is writable.
std::string baseTempPath();
bool isWritableDirectory(const std::string& path);
// A new unique file name in the base directory (the empty file exists
// afterwards); the base it used in `baseUsed` when given.
std::string newTempFileName(std::string* baseUsed = nullptr);
// "<base>rndl_p<pid>.tmp".
std::string processFileName(unsigned long processId);
// Creates gLaunch.tempDir (and records its base in gLaunch.tempBase); fatal
// (internal error 7) after ten failures.
void createTempDir();
