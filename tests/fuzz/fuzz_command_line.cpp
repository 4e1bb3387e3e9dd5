// Feeds arbitrary UTF-16 text to the argument splitter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  ArgumentList list;
  splitCommandLine(text, list);
  size_t total = 0;
  for (const auto& argument : list) total += argument.size();
  // Splitting only drops separators and quotes: never more text than came in.
  if (total > text.size() || list.size() > text.size() + 1) std::abort();
  std::string narrow(reinterpret_cast<const char*>(data), size);
  std::string rest = skipProgramToken(narrow);
  if (rest.size() > narrow.size()) std::abort();
  // What is left is the input's tail, with the blanks and tabs after the token skipped.
  if (narrow.compare(narrow.size() - rest.size(), rest.size(), rest) != 0) std::abort();
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) std::abort();
  return 0;
}
