/*
 * Turns the bytes of an options file into single options and limits how much is read. A reader
 * gets a piece from readOptionLine, charges its consumed bytes through takeOptionLine, cleans it
 * with normaliseOptionLine and lets classifyOption tell a plain option from an include or a class
 * path directive. The take functions work on a budget that the caller owns, so one count can run
 * across nested files. The zone and device name checks stand apart and judge a file by its stream
 * text and its path.
 */
#include "jvmlaunch/vm_option_lines.h"

#include <cstring>

#include "media/included_names.h"

namespace {

struct Directive {
  const char* keyword;  // with its one blank
  OptionKind kind;
};

// The blank that ends each keyword keeps "-classpath " from matching "-classpath/p x", so the
// order of the entries does not matter.
const Directive kDirectives[] = {
    {"-include-options ", OptionKind::Include},
    {"-classpath ", OptionKind::ClassPathReplace},
    {"-classpath/p ", OptionKind::ClassPathPrepend},
    {"-classpath/a ", OptionKind::ClassPathAppend},
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAsciiText(std::string text) {
  for (char& c : text) c = lowerAscii(c);
  return text;
}

std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// UTF-16LE with its byte-order mark to bytes, each unit outside ASCII as "?";
// a UTF-8 byte-order mark dropped; anything else as it is.
std::string streamAsBytes(const std::string& stream) {
  if (stream.compare(0, 2, "\xFF\xFE") == 0) {
    std::string text;
    for (size_t i = 2; i + 1 < stream.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(stream[i]) | static_cast<unsigned char>(stream[i + 1]) << 8;
      text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
  }
  if (stream.compare(0, 3, "\xEF\xBB\xBF") == 0) return stream.substr(3);
  return stream;
}

}  // namespace

bool readOptionLine(std::FILE* file, std::string& line, size_t& consumed) {
  // fgets leaves no count: with the buffer filled with line feeds beforehand,
  // its terminator is the last zero byte, since a line feed in what it read
  // can only be the last character read.
  char buffer[kMaxOptionLine + 1];
  std::memset(buffer, '\n', sizeof buffer);
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  size_t length = std::strlen(buffer);
  size_t end = length;
  // Only a zero byte read, or the end of the file before a line feed, leaves
  // anything to look for beyond the first zero.
  if (length < kMaxOptionLine && (length == 0 || buffer[length - 1] != '\n')) {
    // Goes back over the line feeds that fgets left untouched until it meets the terminator. A
    // file ending in the bytes a, b, zero, c gives the line "ab" with 4 bytes consumed.
    end = sizeof buffer - 1;
    while (buffer[end] != '\0') --end;
  }
  consumed = end;
  line.assign(buffer, length);
  return true;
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

namespace {

bool take(OptionFileBudget& budget, bool within, OptionFileBound bound) {
  // The first bound reached is kept, so the log can name the one that stopped the reading.
  if (budget.stoppedBy != OptionFileBound::None) return false;
  if (!within) budget.stoppedBy = bound;
  return within;
}

}  // namespace

bool takeOptionInclude(OptionFileBudget& budget) {
  // The count rises before the test: the 64th include is taken, the 65th stops the budget.
  return take(budget, ++budget.includes <= kMaxOptionIncludes, OptionFileBound::Includes);
}

bool takeOptionLine(OptionFileBudget& budget, size_t bytes) {
  if (budget.stoppedBy != OptionFileBound::None) return false;
  budget.bytes += bytes;
  // Bytes are tested before lines, so a line beyond both bounds is reported as Bytes and does not
  // raise the line count.
  if (!take(budget, budget.bytes <= kMaxOptionFileBytes, OptionFileBound::Bytes)) return false;
  return take(budget, ++budget.lines <= kMaxOptionFileLines, OptionFileBound::Lines);
}

bool takeOption(OptionFileBudget& budget) {
  return take(budget, ++budget.options <= kMaxOptionFileOptions, OptionFileBound::Options);
}

std::string optionFileBoundText(OptionFileBound bound) {
  switch (bound) {
    // As an unsigned int, the conversion the other texts use on 32-bit x86.
    case OptionFileBound::Bytes: return std::to_string(static_cast<unsigned>(kMaxOptionFileBytes)) + " bytes";
    case OptionFileBound::Lines: return std::to_string(kMaxOptionFileLines) + " lines";
    case OptionFileBound::Options: return std::to_string(kMaxOptionFileOptions) + " options";
    case OptionFileBound::Includes: return std::to_string(kMaxOptionIncludes) + " includes";
    case OptionFileBound::None: break;
  }
  return std::string();
}

int zoneIdentifierZone(const std::string& stream) {
  std::string text = streamAsBytes(stream);
  bool inSection = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimBlanks(text.substr(at, end - at));
    // Between CR and LF this yields an empty line, which has no "=" and is skipped below.
    at = end + 1;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      // A header with another name or without its "]" ends the section, so a ZoneId below it is
      // ignored.
      inSection = close != std::string::npos && lowerAsciiText(trimBlanks(line.substr(1, close - 1))) == "zonetransfer";
      continue;
    }
    size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    if (lowerAsciiText(trimBlanks(line.substr(0, equals))) != "zoneid") continue;
    std::string value = trimBlanks(line.substr(equals + 1));
    size_t digits = 0;
    while (digits < value.size() && digits < 9 && value[digits] >= '0' && value[digits] <= '9') ++digits;
    // Nine digits make at most 999999999, which fits an int, so stoi cannot overflow. "3abc" gives
    // 3 and "x3" gives -1; either way, later entries are not looked at.
    return digits == 0 ? -1 : std::stoi(value.substr(0, digits));
  }
  return -1;
}

bool isDownloadedZone(int zone) { return zone == 3 || zone == 4; }

bool pathNamesDevice(const std::string& path) {
  size_t start = 0;
  // Equality lets the empty component after a trailing separator through; after the last
  // component, start is size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (isReservedDeviceName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}
