// UTF-8 (the config file's text) to the two encodings of the table: narrow
// texts in a Windows code page, wide texts as UTF-16LE.
#pragma once
#include <cstdint>
#include <string>

#include "base/utf16_text.h"

// Decodes UTF-8 into UTF-16 (characters above U+FFFF as surrogate pairs).
// False with `error` set on malformed input.
bool utf8ToUtf16(const std::string& utf8, std::u16string& out, std::string& error);

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::u16string& text);

// The little-endian bytes of the code units: u"A\u00e9" -> "A\0\xE9\0".
std::string utf16LeBytes(const std::u16string& text);

// The payload reader's UTF-16 text (Utf16Text, wchar_t in the Windows build)
// as the builder's, and back; the same units either way.
inline std::u16string builderText(const Utf16Text& text) { return std::u16string(text.begin(), text.end()); }
inline Utf16Text tableText(const std::u16string& text) { return Utf16Text(text.begin(), text.end()); }

// Converts UTF-8 to `codePage`. False with `error` naming the first character
// without a mapping, e.g. "character U+65E5 is not representable in code page 1252".
bool utf8ToCodePage(const std::string& utf8, int codePage, std::string& out, std::string& error);

// "U+00E9" style name of a code point.
std::string codePointName(uint32_t codePoint);

// The text in double quotes for a one-line message; control characters are
// written as \n, \t or \xNN: quoteText("a\nb") == "\"a\\nb\"".
std::string quoteText(const std::string& text);
