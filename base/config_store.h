// The configuration table in memory and its accessors. Filled once at start-up
// by the payload reader (media/config.h); read-only afterwards. No Windows header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/utf16_text.h"

#include "base/config_keys.h"

// Later values replace earlier ones of the same key.
struct LauncherConfig {
  std::map<int32_t, std::string> narrow;
  std::map<int32_t, Utf16Text> wide;
};

// The process's table (tests fill it directly).
LauncherConfig& launcherConfig();

// Narrow value, cut to capacity - 1 characters; "" when missing.
std::string configString(ConfigKey key, size_t capacity = 8192);
// atoi of the narrow value; 0 when missing.
int configInt(ConfigKey key);
// Wide value, cut to 8191 units; L"" when missing.
std::wstring configWideString(ConfigKey key);

// Like atoi: optional leading blanks and sign, then decimal digits; 0 otherwise.
// Saturates at the int32 range instead of overflowing.
int32_t parseConfigInt(const std::string& text);
