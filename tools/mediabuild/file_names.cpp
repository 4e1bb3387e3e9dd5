/*
 * Decides whether a name may be used for an included file and gives the form in which two names
 * are compared. The check goes from the whole name to its parts: absolute forms, then valid UTF-8
 * and forbidden characters, then the components between backslashes; the first failure sets the
 * problem text and ends it. Folding is separate and maps each UTF-16 unit to one unit.
 */
#include "tools/mediabuild/file_names.h"

#include "media/included_names.h"
#include "tools/mediabuild/text_encoding.h"

#include <vector>

namespace {

// Starts with one empty part, so a trailing or doubled backslash leaves an empty component for
// checkComponent to refuse: "lib\" gives "lib" and "".
std::vector<std::string> splitComponents(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '\\') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool checkComponent(const std::string& part, std::string& problem) {
  if (part.empty()) {
    problem = "empty path component";
    return false;
  }
  if (part == "." || part == "..") {
    problem = "\"" + part + "\" component";
    return false;
  }
  // Windows drops trailing dots and spaces when it opens a path, so "a.txt." and "a.txt" would
  // land on one file although their folded names differ.
  if (part.back() == '.' || part.back() == ' ') {
    problem = "component ends with a dot or a space";
    return false;
  }
  if (isReservedDeviceName(part)) {
    problem = "reserved device name";
    return false;
  }
  return true;
}

char16_t foldUnit(char16_t u) {
  if (u >= u'A' && u <= u'Z') return u + 32;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return u + 32;
  // Capitals sit on even values here, so setting the low bit folds them: 0x100 becomes 0x101, and
  // 0x101 stays. In the ranges of the next line they sit on odd values, so 0x139 moves up to
  // 0x13A.
  if ((u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177)) return u | 1;
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? u + 1 : u;
  if (u == 0x178) return 0xFF;
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return u + 32;
  if (u >= 0x410 && u <= 0x42F) return u + 32;
  if (u >= 0x400 && u <= 0x40F) return u + 80;
  return u;
}

}  // namespace

bool checkIncludedFileName(const std::string& name, std::string& problem) {
  if (name.empty()) {
    problem = "empty name";
    return false;
  }
  if (name[0] == '\\' || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) {
    problem = "absolute or drive path";
    return false;
  }
  std::u16string wide;
  std::string error;
  if (!utf8ToUtf16(name, wide, error)) {
    problem = error;
    return false;
  }
  for (char16_t u : wide) {
    if (u < 0x20 || u == 0x7F) {
      problem = "control character";
      return false;
    }
    if (u == '/') {
      problem = "forward slash (use \\ as the separator)";
      return false;
    }
    if (u == ';') {
      problem = "semicolon (it separates the names in the table)";
      return false;
    }
    if (u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' || u == '*') {
      problem = std::string("character '") + static_cast<char>(u) + "'";
      return false;
    }
  }
  std::vector<std::string> parts = splitComponents(name);
  if (parts.size() > 2) {
    problem = "more than one directory level";
    return false;
  }
  for (const std::string& part : parts)
    if (!checkComponent(part, problem)) return false;
  return true;
}

std::string foldFileName(const std::string& name) {
  std::u16string wide;
  std::string error;
  if (!utf8ToUtf16(name, wide, error)) return name;
  for (char16_t& u : wide) u = foldUnit(u);
  return utf16ToUtf8(wide);
}
