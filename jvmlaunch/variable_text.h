// Text replacement behind the variable expansion: literal names replaced by
// values in a text of bounded length. No Windows header; the Win32 side
// supplies the values, the environment block and the log.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// The longest text: a buffer of 8192 bytes with its terminator.
constexpr size_t kMaxVariableText = 8191;

// Receives one finished log line (without line end).
using ExpansionLog = std::function<void(const std::string& line)>;

// Replaces every occurrence of `name` (exact bytes, case significant) by
// `value`, left to right. The search resumes right after an inserted value, so
// a value that contains the name is not expanded again. Each replacement logs
// "expanding <name> to <value> in <text as it now reads>.".
//
// Length bound: a text longer than kMaxVariableText is first cut to it, as a
// fixed buffer would have. When a replacement would make the text longer than
// kMaxVariableText it is not made, the remaining occurrences of this name stay
// as they are, and one line logs "not expanding <name> in <text>: the text
// would grow beyond 8191 characters.". Later names are still tried (a shorter
// value may fit). An empty name changes nothing. Returns the number made.
size_t replaceAll(std::string& text, const std::string& name, const std::string& value,
                  const ExpansionLog& log);

// The values of the launcher variables.
struct LauncherValues {
  std::string executableDirectory;  // with its trailing backslash
  std::string tempDirectory;        // this run's directory; empty before it exists
  std::string jvmHome;              // empty before a runtime is chosen
  std::string baseTempDirectory;
};

// The 21 launcher names ("%RUNDLE_EXEDIR%" ... "${launcher:sys.tempDir}") in
// their fixed order; the separator names give ";".
void expandLauncherVariables(std::string& text, const LauncherValues& values, const ExpansionLog& log);

// Walks a Windows environment block ("A=1\0B=2\0\0") in block order: for each
// entry, split at its first "=", replaces "${name}" and then the same pattern
// in upper case (ASCII letters only; the second pass runs even when nothing
// changed) by the value. Entries without "=" are skipped; entries starting with
// "=" give the pattern "${}". An entry longer than kMaxVariableText is skipped
// with the log line "skipping environment entry <first 32 characters>...: longer
// than 8191 characters.". A null block does nothing.
void expandEnvironmentBlock(std::string& text, const char* block, const ExpansionLog& log);

// The runtime's home through its bin directory, the folder above the java
// executable's: "D:\java\bin\javaw.exe" and "D:\java\bin\java.exe" both give
// "D:\java\bin\..". The last nine characters are dropped when they are exactly
// "javaw.exe", otherwise the last eight (all of a shorter text: "abc" gives "..").
// The library loading's "jre\bin" fallback and the JVM home variable both use it.
std::string jvmHomeFor(const std::string& javaExecutable);
