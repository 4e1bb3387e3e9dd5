// The configured class path entries and the option's limit. No Windows header.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The whole "-Djava.class.path=..." option: a buffer of 40960 bytes with its
// terminator. A class path that does not fit stops the launch: a cut one
// would start a broken program.
constexpr size_t kClassPathOptionLimit = 40959;

// One entry of key 121: type letter, required flag ("1"), value (from the
// third character; empty for a shorter entry).
struct ClassPathEntry {
  char type;
  bool required;
  std::string value;
};

// Splits at ";" dropping empty entries: "A0lib\app.jar;;S1ext" gives
// {A, optional, "lib\app.jar"} and {S, required, "ext"}.
std::vector<ClassPathEntry> classPathEntries(const std::string& configured);

// An environment variable's class path without a pair of enclosing double
// quotes: "\"C:\x.jar\"" gives "C:\x.jar"; a lone quote stays.
std::string withoutEnclosingQuotes(const std::string& value);
