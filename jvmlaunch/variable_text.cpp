// Bounded literal replacement and the walk over launcher names and environment.
#include "jvmlaunch/variable_text.h"

#include <cstring>

namespace {

// Calling an empty std::function throws std::bad_function_call, so a caller that wants no log may
// pass an empty one.
void emit(const ExpansionLog& log, const std::string& line) {
  if (log) log(line);
}

struct LauncherName {
  const char* name;
  std::string LauncherValues::*value;  // null: the path-list separator
};

// Order matters: a value inserted by an earlier name is seen by the later ones.
const LauncherName kLauncherNames[] = {
    {"%RUNDLE_EXEDIR%", &LauncherValues::executableDirectory},
    {"%VELKIT_EXEDIR%", &LauncherValues::executableDirectory},
    {"%RUNDLE_TEMPDIR%", &LauncherValues::tempDirectory},
    {"%VELKIT_TEMPDIR%", &LauncherValues::tempDirectory},
    {"%RUNDLE_PATHLIST_SEPARATOR%", nullptr},
    {"%VELKIT_PATHLIST_SEPARATOR%", nullptr},
    {"%RUNDLE_JVM_HOME%", &LauncherValues::jvmHome},
    {"%VELKIT_JVM_HOME%", &LauncherValues::jvmHome},
    {"${RUNDLE_EXEDIR}", &LauncherValues::executableDirectory},
    {"${VELKIT_EXEDIR}", &LauncherValues::executableDirectory},
    {"${RUNDLE_TEMPDIR}", &LauncherValues::tempDirectory},
    {"${VELKIT_TEMPDIR}", &LauncherValues::tempDirectory},
    {"${RUNDLE_PATHLIST_SEPARATOR}", nullptr},
    {"${VELKIT_PATHLIST_SEPARATOR}", nullptr},
    {"${RUNDLE_JVM_HOME}", &LauncherValues::jvmHome},
    {"${VELKIT_JVM_HOME}", &LauncherValues::jvmHome},
    {"${launcher:sys.launcherDirectory}", &LauncherValues::executableDirectory},
    {"${launcher:sys.launcherTempDirectory}", &LauncherValues::tempDirectory},
    {"${launcher:sys.pathlistSeparator}", nullptr},
    {"${launcher:sys.jvmHome}", &LauncherValues::jvmHome},
    {"${launcher:sys.tempDir}", &LauncherValues::baseTempDirectory},
};

void upperCaseAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

size_t replaceAll(std::string& text, const std::string& name, const std::string& value,
                  const ExpansionLog& log) {
  // Comes before the empty-name test, so even a call that replaces nothing leaves the text within
  // the bound.
  if (text.size() > kMaxVariableText) text.resize(kMaxVariableText);
  // An empty name is found at the very position where the search starts, so with an empty value
  // the loop would never move on.
  if (name.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    // The name was just found in the text, so the subtraction cannot wrap. In a text of 8190
    // characters a name of 4 can take a value of 5 (8191 in all); a value of 6 would make 8192 and
    // ends the loop.
    if (text.size() - name.size() + value.size() > kMaxVariableText) {
      emit(log, "not expanding " + name + " in " + text + ": the text would grow beyond 8191 characters.");
      break;
    }
    text.replace(at, name.size(), value);
    ++count;
    emit(log, "expanding " + name + " to " + value + " in " + text + ".");
  }
  return count;
}

void expandLauncherVariables(std::string& text, const LauncherValues& values, const ExpansionLog& log) {
  static const std::string separator = ";";
  for (const LauncherName& entry : kLauncherNames)
    replaceAll(text, entry.name, entry.value ? values.*entry.value : separator, log);
}

void expandEnvironmentBlock(std::string& text, const char* block, const ExpansionLog& log) {
  if (!block) return;
  // Each step passes one entry and its zero byte, and the empty string after the last entry stops
  // the walk: in "A=1\0B=2\0\0" the offsets are 0, 4 and 8.
  for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) {
    const size_t length = std::strlen(entry);
    if (length > kMaxVariableText) {
      emit(log, "skipping environment entry " + std::string(entry, 32) + "...: longer than 8191 characters.");
      continue;
    }
    // Only the first "=" splits, so "A=b=c" replaces "${A}" by "b=c".
    const char* equals = std::strchr(entry, '=');
    if (!equals) continue;
    const std::string value(equals + 1);
    std::string pattern = "${" + std::string(entry, equals) + "}";
    replaceAll(text, pattern, value, log);
    // Turns "${Path}" into "${PATH}". The second pass reads what the first one wrote, so a value
    // that itself holds "${PATH}" is expanded once more there.
    upperCaseAscii(pattern);
    replaceAll(text, pattern, value, log);
  }
}

std::string jvmHomeFor(const std::string& javaExecutable) {
  static const std::string windowed = "javaw.exe";
  const size_t size = javaExecutable.size();
  // The size test comes first because on a shorter text the subtraction would wrap and compare
  // would throw. "D:\java\bin\javaw.exe" has 21 characters; dropping 9 leaves the 12 of
  // "D:\java\bin\".
  size_t drop = size >= windowed.size() && javaExecutable.compare(size - windowed.size(), windowed.size(), windowed) == 0
                    ? windowed.size()
                    : 8;
  // Keeps the length given to substr from wrapping: "abc" drops 3, not 8.
  if (drop > size) drop = size;
  return javaExecutable.substr(0, size - drop) + "..";
}
