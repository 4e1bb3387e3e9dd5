#include "base/text_format.h"

#include <cstdio>
#include <vector>

// msvcrt's own formatter, which the C++ headers otherwise hide behind MinGW's.
extern "C" int __cdecl _vsnprintf(char* buffer, size_t count, const char* format, va_list args);

namespace {
constexpr size_t kFirstTry = 512;
constexpr size_t kLargest = 1 << 20;
}  // namespace

std::string formatTextV(const char* format, va_list args) {
  std::vector<char> buffer(kFirstTry);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    // msvcrt answers -1 when the text does not fit (and then leaves it unterminated).
    int n = _vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= kLargest) return std::string(buffer.data(), buffer.size());
    buffer.resize(buffer.size() * 4);
  }
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatTextV(format, args);
  va_end(args);
  return text;
}
