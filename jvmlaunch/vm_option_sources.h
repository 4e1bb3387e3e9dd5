// What the option sources collect for the JVM: the ordered options and the
// class path directives.
#pragma once
#include <optional>
#include <string>
#include <vector>

// The JVM's options in order. The JVM receives pointers into these texts, so
// the list that is handed over lives until the process ends.
using VmOptionList = std::vector<std::string>;

// Set by "-classpath ", "-classpath/p " and "-classpath/a "; a later one of the
// same kind replaces the earlier one. Unset and empty differ.
struct ClassPathDirectives {
  std::optional<std::string> replace;
  std::optional<std::string> prepend;
  std::optional<std::string> append;
};
