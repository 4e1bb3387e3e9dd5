// Command-line splitting. Only the blank separates; tabs are ordinary
// characters; double or single quotes group; there is no escape character.
#pragma once
#include <string>
#include <vector>

using ArgumentList = std::vector<std::wstring>;

// True when `argument` begins with `prefix` (exact, case-sensitive).
inline bool argumentStartsWith(const std::wstring& argument, const wchar_t* prefix) {
  return argument.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// Appends the arguments of `text` to `list`.
// Examples: `"C:\My App\setup.exe" -q` gives [C:\My App\setup.exe, -q];
// `-Dx="a b"` gives [-Dx=a b]; `"a"b` gives [a, b]; `""` gives one empty argument.
void splitCommandLine(const std::wstring& text, ArgumentList& list);

// The process command line without the program token: leading blanks and tabs
// skipped, then a quoted token (up to and including the next double quote) or
// everything up to the first blank or tab, then blanks and tabs again.
std::string skipProgramToken(const std::string& commandLine);
