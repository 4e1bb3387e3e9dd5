// Feeds arbitrary VM options files to the line rules and checks what any
// reader of such a file relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jvmlaunch/vm_option_lines.h"

namespace {

const char* const kKeywords[] = {"-include-options ", "-classpath ", "-classpath/p ", "-classpath/a "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.empty()) return 0;  // fmemopen takes no empty buffer
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) std::abort();
  size_t at = 0;
  std::string line;
  size_t consumed = 0;
  while (readOptionLine(file, line, consumed)) {
    // Pieces cover the text exactly, none longer than a line buffer, a line feed only at a
    // piece's end; the line is the piece up to its first zero byte.
    if (consumed == 0 || consumed > kMaxOptionLine || at + consumed > text.size()) std::abort();
    std::string piece = text.substr(at, consumed);
    at += consumed;
    size_t feed = piece.find('\n');
    if (feed != std::string::npos && feed + 1 != piece.size()) std::abort();
    if (line != piece.substr(0, piece.find('\0'))) std::abort();
    if (!normaliseOptionLine(line)) continue;
    if (line.empty() || line[0] == '#' || line.front() == ' ' || line.back() == ' ') std::abort();
    // Line ends go before blanks: "a\r " keeps its CR, but no line feed survives.
    if (line.find('\n') != std::string::npos) std::abort();
    if (piece.find(line) == std::string::npos) std::abort();
    std::string value;
    OptionKind kind = classifyOption(line, value);
    if (kind == OptionKind::Option) {
      if (value != line) std::abort();
      for (const char* keyword : kKeywords)
        if (line.compare(0, std::string(keyword).size(), keyword) == 0) std::abort();
    } else {
      const char* keyword = kKeywords[static_cast<int>(kind) - 1];
      if (std::string(keyword) + value != line) std::abort();
    }
  }
  std::fclose(file);
  if (at != text.size()) std::abort();
  // The same bytes as a Zone.Identifier stream and as a path: a zone is a decimal number or none.
  if (zoneIdentifierZone(text) < -1) std::abort();
  pathNamesDevice(text);
  return 0;
}
