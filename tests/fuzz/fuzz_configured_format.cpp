// Feeds arbitrary texts of keys 20005, 20006 and 20008 and arbitrary numbers to
// formatConfigured. Numbers must come out digit for digit as the host's correctly
// rounding printf writes them; a text with any conversion outside the designed ones
// must come back as written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/configured_format.h"

namespace {

std::u16string ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// True when every "%" of the text starts "%%", "%S", "%f" or "%.Nf".
bool onlyDesignedConversions(const std::u16string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') continue;
    if (i + 1 >= format.size()) return false;
    char16_t next = format[i + 1];
    if (next == u'%' || next == u'S' || next == u'f') {
      ++i;
    } else if (next == u'.' && i + 3 < format.size() && format[i + 2] >= u'0' && format[i + 2] <= u'9' &&
               format[i + 3] == u'f') {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

void checkNumber(double number, int precision) {
  char format[8];
  if (precision < 10) std::snprintf(format, sizeof format, "%%.%df", precision);
  else std::strcpy(format, "%f");
  std::u16string got = formatConfigured(ascii(format), {numberArgument(number)});
  std::vector<char> expected(400);
  std::snprintf(expected.data(), expected.size(), format, number);
  std::u16string want = ascii(expected.data());
  if (number != number) want = u"nan";  // glibc writes "-nan" for a negative one
  if (got != want) std::abort();
}

}  // namespace

// Input: a precision byte (0 to 9 for "%.Nf", others "%f"), eight bytes of a double,
// then the text as UTF-16LE.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  int precision = data[0] % 11;
  double number;
  std::memcpy(&number, data + 1, sizeof number);
  checkNumber(number, precision);

  std::u16string format;
  for (size_t i = 9; i + 1 < size; i += 2) format.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  const std::vector<FormatArgument> arguments = {textArgument(u"32"), numberArgument(number),
                                                 numberArgument(-number), textArgument(u"\u65e5\U0001F600")};
  std::u16string result = formatConfigured(format, arguments);
  if (format.find(u'%') == std::u16string::npos && result != format) std::abort();
  if (!onlyDesignedConversions(format) && result != format) std::abort();
  return 0;
}
