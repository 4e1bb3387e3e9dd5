// Error messages and the one exit operation. Every message ends with the log
// path ("\n\nLog: ..."), which keeps the log. Boxes or standard error depending
// on gLaunch.errorBoxes.
#pragma once
#include <string>

#include "base/config_keys.h"

struct HWND__;

void showError(const char* text);
void showErrorW(const wchar_t* text);
// The narrow text of `key`; its first "{0}" replaced by `argument` when given.
void showErrorKey(ConfigKey key, const char* argument = nullptr);

// Show the message, then exitLauncher(1). When this run has logged no error,
// an error line naming the message (its text, or its key and argument) comes first.
[[noreturn]] void fail(const char* text);
[[noreturn]] void failW(ConfigKey key);
[[noreturn]] void failKey(ConfigKey key, const char* argument = nullptr);

// The message that showError and showErrorW show: the text, then an empty
// line and "Log: " with the log's long path when there is a log (which keeps
// it); cut to 8191 characters.
std::string errorMessage(const char* text);
std::wstring errorMessageW(const wchar_t* text);

// A message box with the configured wide text of `text` under the caption of
// key 20013, owned by `owner`; `flags` are MessageBoxW's. Returns its result.
int showConfiguredBox(HWND__* owner, ConfigKey text, unsigned flags);

// Removes this run's temporary directory and its marker file (when there is
// one and it has the shape of a run directory below gLaunch.tempBase;
// otherwise it stays and the log says why), then ends the process; the
// cleanup watcher removes what this process still held.
[[noreturn]] void exitLauncher(int code);
