#include "media/included_names.h"

#include <algorithm>

#include "base/text_list.h"

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A port number after COM or LPT: a digit, or superscript one, two or three as
// the single byte of the Windows code pages or as UTF-8.
bool isPortSuffix(const std::string& rest) {
  if (rest.size() == 1) {
    unsigned char c = static_cast<unsigned char>(rest[0]);
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

}  // namespace

std::vector<std::string> includedFileNames(const std::string& list) { return splitList(list, ';'); }

bool isReservedDeviceName(const std::string& component) {
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem) c = upperAscii(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
    return true;
  return stem.size() > 3 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         isPortSuffix(stem.substr(3));
}

NameProblem checkIncludedName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return NameProblem::ZeroByte;
  if (name.empty() || name[0] == '\\' || name[0] == '/') return NameProblem::LeavesDirectory;
  if (name.find(':') != std::string::npos) return NameProblem::LeavesDirectory;
  bool device = false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // Windows drops trailing dots and blanks of a component, so ".. " and "..." mean "..".
    if (part.find_first_not_of(". ") == std::string::npos && std::count(part.begin(), part.end(), '.') >= 2)
      return NameProblem::LeavesDirectory;
    if (isReservedDeviceName(part)) device = true;
    start = end + 1;
  }
  return device ? NameProblem::DeviceName : NameProblem::None;
}
