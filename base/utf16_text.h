// The UTF-16 text of the units without Windows headers (configuration texts,
// configured formats, what Java receives). Where wchar_t is a UTF-16 unit
// (Windows) it is std::wstring, the Win32 code's own wide string, so that the
// stub carries one wide string type and hands these texts to the API as they
// are; elsewhere (wchar_t is 32 bits on Linux) std::u16string.
#pragma once
#include <cwchar>
#include <string>

#if WCHAR_MAX == 0xFFFF
using Utf16Unit = wchar_t;
// A UTF-16 literal: UTF16("text").
#define UTF16(text) L##text
#else
using Utf16Unit = char16_t;
#define UTF16(text) u##text
#endif
using Utf16Text = std::basic_string<Utf16Unit>;
static_assert(sizeof(Utf16Unit) == 2, "a UTF-16 unit");
