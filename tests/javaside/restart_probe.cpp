// Stands in for the media file that the Java side starts again. It records
// where it runs, its arguments, and what the launcher's entry would make of
// the Windows command line that Java builds from them: Java joins the
// arguments with blanks and leaves each as it is when it is free of blanks or
// already in double quotes, which is all the Java side hands it. The record
// (file named by RESTART_PROBE_RECORD) has one line each, texts in hex UTF-8:
//   cwd <path>   arg <hex>...   narrow <hex>   split <hex>...
#include "base/command_line.h"
#include "utf8_text.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::wstring wide(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    uint32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("RESTART_PROBE_RECORD");
  if (recordPath == nullptr) return 2;
  FILE* record = std::fopen(recordPath, "a");
  if (record == nullptr) return 2;
  char cwd[4096];
  std::fprintf(record, "cwd %s\n", getcwd(cwd, sizeof cwd) != nullptr ? hex(cwd).c_str() : "");
  std::string program = argv[0];
  std::string commandLine = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
  for (int i = 1; i < argc; ++i) {
    std::fprintf(record, "arg %s\n", hex(argv[i]).c_str());
    commandLine += ' ';
    commandLine += argv[i];
  }
  std::fprintf(record, "narrow %s\n", hex(skipProgramToken(commandLine)).c_str());
  ArgumentList split;
  splitCommandLine(wide(commandLine), split);
  for (size_t i = 1; i < split.size(); ++i) std::fprintf(record, "split %s\n", hex(utf8Text(split[i])).c_str());
  std::fclose(record);
  return 0;
}
