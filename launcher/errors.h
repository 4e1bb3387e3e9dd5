// Error messages and the one exit operation. Every message ends with the log
// path ("\n\nLog: ..."), which keeps the log. Boxes or standard error depending
// on gLaunch.errorBoxes.
#pragma once
#include <string>

void showError(const char* text);
void showErrorW(const wchar_t* text);
// The narrow text of `key`; its first "{0}" replaced by `argument` when given.
void showErrorKey(int key, const char* argument = nullptr);

[[noreturn]] void fail(const char* text);
[[noreturn]] void failW(int key);
[[noreturn]] void failKey(int key, const char* argument = nullptr);

// Removes this run's temporary directory (when there is one), then ends the process.
[[noreturn]] void exitLauncher(int code);

// Deletes everything below `directory` (not the directory itself), at any
// depth; junctions and symbolic links are removed, never followed. A path that
// is empty or begins with "." is left alone.
void emptyDirectory(const std::string& directory);
