// Shared plumbing of the test helper programs: wide arguments, UTF-8 output,
// JSON string escaping and number parsing. Output goes to stdout in binary mode,
// so lines end in "\n" and texts are exact UTF-8 whatever the locale.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Program arguments (without the program name) as UTF-16. When the first one is
// "--hexargs" it is dropped and every later argument is decoded from hex-encoded
// UTF-8: Wine converts Unix arguments with the Unix locale's charset, which
// mangles non-ASCII text unless that locale exists, so scripts pass hex.
std::vector<std::wstring> helperArguments();

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The text as a JSON string literal (quotes included).
std::string jsonString(const std::wstring& text);

// Parses a decimal or 0x-prefixed unsigned number; false when it is not one.
bool parseNumber(const std::wstring& text, unsigned long long& value);

// Writes one line (a "\n" is appended) to stdout and flushes it.
void printLine(const std::string& line);
// Writes one line to stderr.
void printError(const std::string& line);
