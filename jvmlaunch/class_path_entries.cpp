/*
 * Parses the configured class path text into typed entries and strips enclosing quotes from a
 * value.
 */
#include "jvmlaunch/class_path_entries.h"

#include "base/text_list.h"

std::vector<ClassPathEntry> classPathEntries(const std::string& configured) {
  std::vector<ClassPathEntry> entries;
  for (const std::string& entry : splitList(configured, ';')) {
    // A bare S gives an optional entry without a value; entry[0] needs a non-empty text.
    ClassPathEntry parsed{entry[0], entry.size() > 1 && entry[1] == '1', entry.size() > 2 ? entry.substr(2) : ""};
    entries.push_back(parsed);
  }
  return entries;
}

std::string withoutEnclosingQuotes(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}
