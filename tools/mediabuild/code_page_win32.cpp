/*
 * Converts between UTF-8 and a code page with UTF-16 as the middle step, since the Windows calls
 * work on wide text. Each direction calls the API twice, first to measure the result and then to
 * fill a buffer of that size.
 */
#include "tools/mediabuild/code_page.h"

#include "tools/mediabuild/text_encoding.h"

#include <windows.h>

namespace {

// Code pages for which WideCharToMultiByte refuses WC_NO_BEST_FIT_CHARS and
// the default-character report.
bool isUnicodeCodePage(int codePage) { return codePage == CP_UTF7 || codePage == CP_UTF8; }

}  // namespace

bool codePageKnown(int codePage) { return codePage > 0 && IsValidCodePage(static_cast<UINT>(codePage)); }

bool encodeToCodePage(const std::string& utf8, int codePage, std::string& out) {
  out.clear();
  std::u16string wide;
  std::string error;
  if (!codePageKnown(codePage) || !utf8ToUtf16(utf8, wide, error)) return false;
  // The API returns 0 for a zero length, which the test below would take for a failure, so empty
  // text succeeds here.
  if (wide.empty()) return true;
  auto* src = reinterpret_cast<const wchar_t*>(wide.data());
  int srcLen = static_cast<int>(wide.size());
  // Without this flag Windows may swap in a similar-looking character without reporting it; with
  // it, such a character sets usedDefault and the conversion fails.
  DWORD flags = isUnicodeCodePage(codePage) ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultPtr = isUnicodeCodePage(codePage) ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(codePage, flags, src, srcLen, nullptr, 0, nullptr, usedDefaultPtr);
  if (n <= 0 || usedDefault) return false;
  out.resize(n);
  n = WideCharToMultiByte(codePage, flags, src, srcLen, &out[0], n, nullptr, usedDefaultPtr);
  if (n <= 0 || usedDefault) return false;
  out.resize(n);
  return true;
}

std::string decodeFromCodePage(const std::string& bytes, int codePage) {
  if (bytes.empty() || !codePageKnown(codePage)) return std::string();
  int srcLen = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), srcLen, nullptr, 0);
  if (n <= 0) return std::string();
  std::u16string wide(n, u'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), srcLen, reinterpret_cast<wchar_t*>(&wide[0]), n);
  return utf16ToUtf8(wide);
}
