/*
 * Writes and reads the nested, length-prefixed blocks of a version resource. Encoding works from
 * the inside out, because a block's length covers its children: the strings are joined first,
 * wrapped as a table, then wrapped again up to the root. Decoding walks the other way and holds
 * each child within the end of its parent. The writer aligns to 4 bytes from a block's own start,
 * the reader from the start of the data; the two agree because nested blocks are placed on
 * multiples of 4.
 */
#include "tools/mediabuild/version_info.h"

#include "base/little_endian.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFlagsMask = 0x3F;         // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kOsNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32
constexpr uint32_t kFileTypeApp = 1;          // VFT_APP
constexpr size_t kFixedSize = 52;

void pad4(std::string& out) {
  while (out.size() % 4) out.push_back('\0');
}

void putText(std::string& out, const std::u16string& text) {
  for (char16_t c : text) appendLe(out, c, 2);
  appendLe(out, 0, 2);
}

// One version block: wLength, wValueLength, wType, the key, padding, the
// value, padding, the children. `valueLength` counts words for text values.
std::string block(const std::u16string& key, uint16_t type, const std::string& value, uint16_t valueLength,
                  const std::string& children) {
  // Six zero bytes hold the place of the header, since the length is known only at the end. The
  // key "CompanyName" takes 24 bytes with its terminator, so the value moves from offset 30 to 32.
  std::string out(6, '\0');
  putText(out, key);
  pad4(out);
  out += value;
  if (!children.empty()) {
    pad4(out);
    out += children;
  }
  // Padding after the block is not part of its length; the caller adds it before the next sibling.
  uint16_t length = static_cast<uint16_t>(out.size());
  out[0] = static_cast<char>(length & 0xFF);
  out[1] = static_cast<char>(length >> 8);
  out[2] = static_cast<char>(valueLength & 0xFF);
  out[3] = static_cast<char>(valueLength >> 8);
  out[4] = static_cast<char>(type);
  return out;
}

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

uint32_t high(const VersionNumber& v) { return static_cast<uint32_t>(v.parts[0]) << 16 | v.parts[1]; }
uint32_t low(const VersionNumber& v) { return static_cast<uint32_t>(v.parts[2]) << 16 | v.parts[3]; }

// The offsets count from the start of the whole data, not of the block.
struct Block {
  uint16_t length = 0, valueLength = 0, type = 0;
  std::u16string key;
  size_t value = 0;     // offset of the value
  size_t children = 0;  // offset of the first child
  size_t end = 0;
};

// The block at `at` within [at, limit); false when it does not fit.
bool readBlock(const std::string& d, size_t at, size_t limit, bool textValue, Block& out) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(d.data());
  if (at + 6 > limit) return false;
  out = Block();
  out.length = readLe16(b + at);
  out.valueLength = readLe16(b + at + 2);
  out.type = readLe16(b + at + 4);
  out.end = at + out.length;
  // A length under 6 would not even cover the header. Refusing it also means that a loop stepping
  // to `end` moves forward.
  if (out.length < 6 || out.end > limit) return false;
  size_t k = at + 6;
  for (; k + 2 <= out.end && readLe16(b + k) != 0; k += 2) out.key.push_back(static_cast<char16_t>(readLe16(b + k)));
  k += 2;
  out.value = (k + 3) / 4 * 4;
  size_t valueBytes = textValue ? out.valueLength * 2u : out.valueLength;
  // Without children this can lie past `end`: a value ending at 30 gives 32. Callers compare the
  // two before they read a child.
  out.children = (out.value + valueBytes + 3) / 4 * 4;
  // A key without a terminator fails here too, because skipping the absent zero puts the value
  // beyond the end.
  return out.value + valueBytes <= out.end;
}

std::u16string textAt(const std::string& d, size_t at, size_t units) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(d.data());
  std::u16string s;
  for (size_t i = 0; i < units && at + 2 * i + 2 <= d.size(); ++i) {
    char16_t c = static_cast<char16_t>(readLe16(b + at + 2 * i));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

}  // namespace

const VersionStringField kVersionStringFields[7] = {
    {"company_name", u"CompanyName"},         {"file_description", u"FileDescription"},
    {"internal_name", u"InternalName"},       {"legal_copyright", u"LegalCopyright"},
    {"original_filename", u"OriginalFilename"}, {"product_name", u"ProductName"},
    {"comments", u"Comments"},
};

std::string VersionNumber::text() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

bool parseVersionNumber(const std::string& text, VersionNumber& out) {
  out = VersionNumber();
  int count = 0;
  size_t i = 0;
  while (true) {
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      // `digits` counts the digits before this one, so a sixth is refused even in "000001".
      // Testing after each digit keeps `v` far from overflow.
      if (digits >= 5 || v > 0xFFFF) return false;
    }
    out.parts[count++] = static_cast<uint16_t>(v);
    if (i == text.size()) break;
    // A trailing dot passes here but fails on the next round, which finds no digit; a fifth part
    // fails there on `count`.
    if (text[i++] != '.') return false;
  }
  return count >= 3;
}

std::string encodeVersionInfo(const VersionInfo& info) {
  std::string fixed;
  // Thirteen 32-bit values make the 52 bytes of kFixedSize. Their order is fixed by
  // VS_FIXEDFILEINFO: decodeVersionInfo expects the file version at offset 8 and the product
  // version at 16.
  for (uint32_t v : {kFixedSignature, kFixedStructVersion, high(info.fileVersion), low(info.fileVersion),
                     high(info.productVersion), low(info.productVersion), kFlagsMask, 0u, kOsNtWindows32,
                     kFileTypeApp, 0u, 0u, 0u})
    appendLe(fixed, v, 4);

  std::string strings;
  for (const auto& [name, value] : info.strings) {
    std::string text;
    putText(text, value);
    pad4(strings);
    // The value length is in 16-bit units and includes the terminator: "ab" gives 3.
    strings += block(name, 1, text, static_cast<uint16_t>(value.size() + 1), "");
  }
  char tableKey[16];
  // Language 0x0409 with code page 1200 gives "040904B0". The translation entry below must name
  // the same pair.
  std::snprintf(tableKey, sizeof tableKey, "%04X%04X", static_cast<unsigned>(info.language),
                static_cast<unsigned>(kUnicodeCodePage));
  std::string table = block(ascii(tableKey), 1, "", 0, strings);
  std::string stringFileInfo = block(u"StringFileInfo", 1, "", 0, table);
  std::string translation;
  appendLe(translation, info.language, 2);
  appendLe(translation, kUnicodeCodePage, 2);
  std::string var = block(u"Translation", 0, translation, 4, "");
  std::string varFileInfo = block(u"VarFileInfo", 1, "", 0, var);
  std::string children = stringFileInfo;
  pad4(children);
  children += varFileInfo;
  return block(u"VS_VERSION_INFO", 0, fixed, kFixedSize, children);
}

bool decodeVersionInfo(const std::string& data, VersionInfo& out, uint16_t& codePage) {
  out = VersionInfo();
  codePage = 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(data.data());
  Block root;
  // The order of the tests matters: the signature is read only once the block is known to fit and
  // to hold 52 bytes of value.
  if (!readBlock(data, 0, data.size(), false, root) || root.key != u"VS_VERSION_INFO" ||
      root.valueLength < kFixedSize || readLe32(b + root.value) != kFixedSignature)
    return false;
  auto number = [&](size_t at) {
    VersionNumber v;
    uint32_t hi = readLe32(b + at), lo = readLe32(b + at + 4);
    v.parts[0] = static_cast<uint16_t>(hi >> 16);
    v.parts[1] = static_cast<uint16_t>(hi);
    v.parts[2] = static_cast<uint16_t>(lo >> 16);
    v.parts[3] = static_cast<uint16_t>(lo);
    return v;
  };
  out.fileVersion = number(root.value + 8);
  out.productVersion = number(root.value + 16);
  for (size_t at = root.children; at < root.end; at = (at + 3) / 4 * 4) {
    Block child;
    if (!readBlock(data, at, root.end, false, child)) return false;
    if (child.key == u"StringFileInfo") {
      Block table;
      // A table that does not fit, or whose key is not 8 characters long, is passed over without
      // failing; with no other table, `codePage` stays 0 and the language keeps its default.
      if (child.children < child.end && readBlock(data, child.children, child.end, false, table) &&
          table.key.size() == 8) {
        std::string key(table.key.begin(), table.key.end());
        unsigned long both = std::strtoul(key.c_str(), nullptr, 16);
        out.language = static_cast<uint16_t>(both >> 16);
        codePage = static_cast<uint16_t>(both & 0xFFFF);
        for (size_t s = table.children; s < table.end; s = (s + 3) / 4 * 4) {
          Block entry;
          // A string that does not fit does fail the decode, and `out` then keeps what was read
          // before it.
          if (!readBlock(data, s, table.end, true, entry)) return false;
          out.strings.emplace_back(entry.key, textAt(data, entry.value, entry.valueLength));
          s = entry.end;
        }
      }
    }
    at = child.end;
  }
  return true;
}
