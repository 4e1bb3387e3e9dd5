// Conversion between UTF-8 and a Windows code page: iconv natively,
// WideCharToMultiByte / MultiByteToWideChar on Windows.
#pragma once
#include <string>

// True when texts can be converted to and from `codePage`.
bool codePageKnown(int codePage);

// Converts UTF-8 text to `codePage`; false when a character has no mapping
// there (never approximated: "Größe" works in 1252, "日本語" does not).
bool encodeToCodePage(const std::string& utf8, int codePage, std::string& out);

// Converts bytes in `codePage` to UTF-8; a byte sequence without a mapping
// becomes U+FFFD.
std::string decodeFromCodePage(const std::string& bytes, int codePage);
