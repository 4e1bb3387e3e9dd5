/*
 * Carries text between the command line, UTF-16, UTF-8 and the standard streams for the test
 * helpers. Arguments come from the process's wide command line and, in hex mode, go through the
 * hex and UTF-8 decoders before a caller sees them. Output goes the other way: text becomes UTF-8,
 * is escaped for JSON, and is written by a line writer that first puts both streams in binary
 * mode.
 */
#include "helper_io.h"

#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

int hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring decodeHexUtf8(const std::wstring& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
    // A bad digit ends the decoding but keeps the bytes so far, and an odd last digit is ignored:
    // "4a6" gives the one byte 0x4A.
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return fromUtf8(bytes);
}

void setBinaryOutput() {
  static bool done = false;
  if (done) return;
  done = true;
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace

std::vector<std::wstring> helperArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  if (!argv) return args;
  bool hex = count > 1 && std::wstring(argv[1]) == L"--hexargs";
  for (int i = hex ? 2 : 1; i < count; ++i) args.push_back(hex ? decodeHexUtf8(argv[i]) : argv[i]);
  // The strings have been copied into args, so the block that holds argv can go.
  LocalFree(argv);
  return args;
}

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // This call only measures. With an explicit length no terminator is counted, so out gets exactly
  // the text's bytes.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

std::string jsonString(const std::wstring& text) {
  std::string utf8 = toUtf8(text);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool parseNumber(const std::wstring& text, unsigned long long& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  // The base is explicit, so "010" is ten and not octal, while "0x1F" is 31.
  bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  value = wcstoull(text.c_str(), &end, hex ? 16 : 10);
  // wcstoull accepts a minus sign and wraps the result, so "-1" is refused here.
  return end && *end == L'\0' && text[0] != L'-';
}

void printLine(const std::string& line) {
  setBinaryOutput();
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

void printError(const std::string& line) {
  setBinaryOutput();
  fwrite(line.data(), 1, line.size(), stderr);
  fputc('\n', stderr);
  fflush(stderr);
}
