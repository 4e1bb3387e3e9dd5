/*
 * Converts text between UTF-8, UTF-16 and code pages, and formats text and code points for
 * messages. Decoding UTF-8 is strict and goes through one function that reports malformed input,
 * whereas converting from UTF-16 cannot fail and substitutes a replacement character. Conversion
 * to a code page first validates the whole text, and its later search for an unencodable character
 * relies on that.
 */
#include "tools/mediabuild/text_encoding.h"

#include "tools/mediabuild/code_page.h"

#include <cstdio>

namespace {

// Decodes one code point at `at`; false on a malformed, overlong or surrogate
// sequence.
bool nextCodePoint(const std::string& s, size_t& at, uint32_t& cp) {
  // char may be signed, so bytes are compared as unsigned values.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b0 = byte(at);
  int extra = 0;
  uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    cp = b0 & 0x1F, extra = 1, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F, extra = 2, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07, extra = 3, min = 0x10000;
  } else {
    return false;
  }
  // The last continuation byte sits at at + extra and must exist: with 3 bytes, a three-byte
  // sequence starting at index 1 is cut off.
  if (at + extra >= s.size() && extra > 0) return false;
  for (int i = 1; i <= extra; ++i) {
    uint8_t b = byte(at + i);
    if ((b & 0xC0) != 0x80) return false;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // Moves on only after success, so on failure `at` still marks the start of the bad sequence for
  // the caller's message.
  at += 1 + extra;
  return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Pads to at least four digits and lets longer values grow: U+0041, U+1F600.
std::string codePointName(uint32_t codePoint) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
  return buffer;
}

bool utf8ToUtf16(const std::string& utf8, std::u16string& out, std::string& error) {
  out.clear();
  size_t at = 0;
  while (at < utf8.size()) {
    uint32_t cp = 0;
    if (!nextCodePoint(utf8, at, cp)) {
      error = "malformed UTF-8 at byte " + std::to_string(at);
      return false;
    }
    if (cp >= 0x10000) {
      // For U+1F600 this leaves 0xF600; its upper ten bits give D83D and its lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a high and a low surrogate and skips the second unit, so that it is not taken for an
      // unpaired one.
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // An unpaired surrogate has no valid UTF-8 form, so U+FFFD stands in for it.
      u = 0xFFFD;
    }
    appendUtf8(out, u);
  }
  return out;
}

std::string utf16LeBytes(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t u : text) {
    // Low byte first by arithmetic, so the result does not depend on the host's byte order.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

bool utf8ToCodePage(const std::string& utf8, int codePage, std::string& out, std::string& error) {
  std::u16string check;
  // Only the validation matters here; `check` is not used again. It ensures that nextCodePoint
  // succeeds in the loop below, which therefore moves forward and ends.
  if (!utf8ToUtf16(utf8, check, error)) return false;
  if (!codePageKnown(codePage)) {
    error = "unsupported code page " + std::to_string(codePage);
    return false;
  }
  if (encodeToCodePage(utf8, codePage, out)) return true;
  // Find the culprit one character at a time, for the message.
  size_t at = 0;
  while (at < utf8.size()) {
    size_t start = at;
    uint32_t cp = 0;
    nextCodePoint(utf8, at, cp);
    std::string one;
    if (!encodeToCodePage(utf8.substr(start, at - start), codePage, one)) {
      error = "character " + codePointName(cp) + " is not representable in code page " +
              std::to_string(codePage);
      return false;
    }
  }
  // Reached when every character can be encoded alone but the text as a whole was refused.
  error = "text is not representable in code page " + std::to_string(codePage);
  return false;
}

// Makes control characters visible in messages. Quotes and backslashes pass unchanged, so the
// result is for reading and cannot be parsed back reliably; UTF-8 bytes from 0x80 up are kept as
// they are.
std::string quoteText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
