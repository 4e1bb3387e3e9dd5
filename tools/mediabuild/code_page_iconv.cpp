/*
 * Converts between UTF-8 and a code page with iconv, opening a fresh Converter for each call. Both
 * directions share the convert loop and differ in what they do when it stops: encoding gives up at
 * the first character without a mapping, decoding puts in a replacement and carries on from the
 * next byte.
 */
#include "tools/mediabuild/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace {

std::string iconvName(int codePage) {
  if (codePage == 65001) return "UTF-8";
  if (codePage == 20127) return "ASCII";
  // The last digits give the part number: 28592 - 28590 = 2, so the name is "ISO-8859-2".
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage == 28605) return "ISO-8859-15";
  return "CP" + std::to_string(codePage);
}

// Owns one iconv descriptor and closes it once; copying is forbidden because two owners would
// close the same descriptor. Check ok() before using get().
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts as much as possible; returns false at the first byte sequence
// without a mapping, leaving `in` there.
bool convert(iconv_t cd, const char*& in, size_t& left, std::string& out) {
  char buffer[4096];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, const_cast<char**>(&in), &left, &dst, &room);
    out.append(buffer, dst - buffer);
    // E2BIG only means that the buffer is full, so the loop empties it and goes on.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);  // shift back to the initial state
  out.append(buffer, dst - buffer);
  return true;
}

}  // namespace

bool codePageKnown(int codePage) {
  if (codePage <= 0) return false;
  Converter c(iconvName(codePage), "UTF-8");
  return c.ok();
}

bool encodeToCodePage(const std::string& utf8, int codePage, std::string& out) {
  out.clear();
  Converter c(iconvName(codePage), "UTF-8");
  if (!c.ok()) return false;
  const char* in = utf8.data();
  size_t left = utf8.size();
  return convert(c.get(), in, left, out);
}

std::string decodeFromCodePage(const std::string& bytes, int codePage) {
  std::string out;
  Converter c("UTF-8", iconvName(codePage));
  if (!c.ok()) return out;
  const char* in = bytes.data();
  size_t left = bytes.size();
  while (!convert(c.get(), in, left, out)) {
    out += "\xEF\xBF\xBD";
    // A failed convert leaves at least one byte, so stepping over one stays within the input.
    ++in;
    --left;
    iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}
