// Stands in for the media file that the Java side starts again. It records
// where it runs, its arguments, and what the launcher's entry would make of
// the Windows command line that Java builds from them: Java joins the
// arguments with blanks and leaves each as it is when it is free of blanks or
// already in double quotes, which is all the Java side hands it. The record
// (file named by RESTART_PROBE_RECORD) has one line each, texts in hex UTF-8:
//   cwd <path>   arg <hex>...   narrow <hex>   split <hex>...
#include "base/command_line.h"
#include "tools/mediabuild/text_encoding.h"

#include <unistd.h>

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

// The command line as the Windows entry receives it: UTF-16 units.
std::wstring wide(const std::string& text) {
  std::u16string units;
  std::string error;
  if (!utf8ToUtf16(text, units, error)) std::exit(3);
  return std::wstring(units.begin(), units.end());
}

std::string utf8(const std::wstring& units) { return utf16ToUtf8(std::u16string(units.begin(), units.end())); }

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
  for (size_t i = 1; i < split.size(); ++i) std::fprintf(record, "split %s\n", hex(utf8(split[i])).c_str());
  std::fclose(record);
  return 0;
}
