// Path and file utilities. Narrow paths are in the code page of the Windows
// file functions; nothing here logs or shows messages.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t PATH_BUFFER = 8192;

// CP_ACP when the file APIs are ANSI, else CP_OEMCP; asked anew each time.
UINT fileApiCodePage();
// Conversions in fileApiCodePage through the whole string; false (and `out`
// untouched) when the text is longer than PATH_BUFFER - 1 or, narrowing, when
// a character needs the default character.
bool toWidePath(const std::string& text, std::wstring& out);
bool toNarrowPath(const std::wstring& text, std::string& out);
// The text in fileApiCodePage, characters it lacks replaced: for log lines only.
std::string narrowForDisplay(const std::wstring& text);

// Full path of the running executable: its long form when representable in the
// code page, otherwise its 8.3 form. Computed once.
const std::string& getExecutablePath();
// `path` itself when absolute; otherwise relative to the folder of `base` (a
// file path), or of the executable when `base` is null. Backslash runs collapsed.
std::string resolvePath(const std::string& path, const char* base = nullptr);
// resolvePath, then GetFullPathNameA (the resolved path itself where that
// fails), lower-cased unless keepCase, collapsed.
std::string canonicalPath(const std::string& path, bool keepCase);
// Every ";"-separated element through resolvePath, empty ones dropped.
std::string resolvePathList(const std::string& list);
bool isRelativePath(const std::string& path);
// GetCurrentDirectoryA; "" when it does not fit PATH_BUFFER.
std::string currentDirectory();
bool fileExists(const std::string& path);
bool findFileTime(const std::string& pattern, FILETIME* lastWrite);
// GetLongPathNameA's contract; falls back to the shell namespace where the
// system lacks that function.
DWORD resolveLongPath(const char* path, char* out, DWORD size);
DWORD shellLongPath(const char* path, char* out, DWORD size);
void lowerCasePath(std::string& path);
void collapseBackslashes(std::string& path);
// Bare names matching directory\*.ext (ext with or without its dot), in the
// file system's order, directories included; only names whose long form ends
// in the extension (not q.jarx for "jar", which the pattern matches by its 8.3 name).
std::vector<std::string> listFilesByExtension(const std::string& directory, const std::string& extension);
