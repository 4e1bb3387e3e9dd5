#include "jvmlaunch/vm_option_lines.h"

namespace {

struct Directive {
  const char* keyword;  // with its one blank
  OptionKind kind;
};

const Directive kDirectives[] = {
    {"-include-options ", OptionKind::Include},
    {"-classpath ", OptionKind::ClassPathReplace},
    {"-classpath/p ", OptionKind::ClassPathPrepend},
    {"-classpath/a ", OptionKind::ClassPathAppend},
};

}  // namespace

std::vector<std::string> optionFileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    size_t stop = end == std::string::npos ? text.size() : end + 1;
    if (stop - at > kMaxOptionLine) stop = at + kMaxOptionLine;
    lines.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return lines;
}

bool normaliseOptionLine(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) {
    line.clear();
    return false;
  }
  size_t last = line.find_last_not_of(' ');
  line = line.substr(first, last - first + 1);
  return line[0] != '#';
}

OptionKind classifyOption(const std::string& text, std::string& value) {
  for (const Directive& directive : kDirectives) {
    std::string keyword = directive.keyword;
    if (text.compare(0, keyword.size(), keyword) == 0) {
      value = text.substr(keyword.size());
      return directive.kind;
    }
  }
  value = text;
  return OptionKind::Option;
}
