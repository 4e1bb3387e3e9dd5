// What mediabuild's commands share on the command line: the exit codes, one
// "mediabuild: ..." line on standard error, output on standard output, and
// "--name VALUE" arguments.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Writes "mediabuild: <message>" on standard error and returns `code`.
inline int failWith(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "mediabuild: %s\n", message.c_str());
  return code;
}

inline int usageError(const std::string& message) {
  return failWith(message + " (run \"mediabuild --help\" for usage)", kExitUsage);
}

inline void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Takes "--name VALUE" at args[i]; false when the value is missing.
inline bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& value) {
  if (i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}
