// The VERSIONINFO resource (RT_VERSION): a VS_FIXEDFILEINFO with the file and
// product version numbers, a string table in one language with the Unicode
// code page (1200), and the translation entry that names it. Pure.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionNumber {
  uint16_t parts[4] = {0, 0, 0, 0};
  std::string text() const;  // "1.2.3.0"
};

// "1.2.3" or "1.2.3.4", each part a decimal number up to 65535 (a missing
// fourth part is 0). False for anything else.
bool parseVersionNumber(const std::string& text, VersionNumber& out);

constexpr uint16_t kDefaultVersionLanguage = 0x0409;
constexpr uint16_t kUnicodeCodePage = 1200;

struct VersionInfo {
  VersionNumber fileVersion, productVersion;
  uint16_t language = kDefaultVersionLanguage;
  // Name ("CompanyName", ...) and UTF-16 value, in the order written.
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// The string names a configuration can set, with its JSON field: FileVersion
// and ProductVersion come from the two numbers' texts.
struct VersionStringField {
  const char* field;
  const char16_t* name;
};
extern const VersionStringField kVersionStringFields[7];

std::string encodeVersionInfo(const VersionInfo& info);

// Reads what encodeVersionInfo (or a resource compiler) writes: the fixed
// numbers, the strings of the first string table and its language. False
// when the data is no VS_VERSIONINFO.
bool decodeVersionInfo(const std::string& data, VersionInfo& out, uint16_t& codePage);
