/*
 * Narrow text borrows the wide splitter: it is widened, split, and each token narrowed again, so
 * both forms share one set of quoting rules.
 */
#include "base/command_line_narrow.h"

#include <windows.h>

#include "base/command_line.h"

namespace {

constexpr size_t kMaxText = 8191;

std::wstring widen(const std::string& text) {
  // The first call only measures. With an explicit length no terminating zero is counted, so n is
  // the exact size, and empty text gives 0 and an empty result.
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

void splitCommandLineNarrow(const std::string& text, std::vector<std::string>& tokens) {
  ArgumentList wide;
  splitCommandLine(widen(text.substr(0, kMaxText)), wide);
  for (const std::wstring& token : wide) tokens.push_back(narrow(token));
}
