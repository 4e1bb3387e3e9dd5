/*
 * Lookups in one process-wide table, with narrow and wide values in separate maps under the same
 * key numbers. A missing key gives an empty text or 0, so callers cannot tell it from a value that
 * is really empty or 0.
 */
#include "base/config_store.h"

namespace {

constexpr size_t kWideCapacity = 8192;

LauncherConfig gConfig;

}  // namespace

LauncherConfig& launcherConfig() { return gConfig; }

std::string configString(ConfigKey key, size_t capacity) {
  auto it = gConfig.narrow.find(keyNumber(key));
  // Capacity counts a terminating zero; 0 must be caught here because capacity - 1 would wrap
  // around.
  if (it == gConfig.narrow.end() || capacity == 0) return std::string();
  return it->second.substr(0, capacity - 1);
}

int configInt(ConfigKey key) {
  auto it = gConfig.narrow.find(keyNumber(key));
  return it == gConfig.narrow.end() ? 0 : parseConfigInt(it->second);
}

std::wstring configWideString(ConfigKey key) {
  auto it = gConfig.wide.find(keyNumber(key));
  if (it == gConfig.wide.end()) return std::wstring();
  size_t n = it->second.size() < kWideCapacity - 1 ? it->second.size() : kWideCapacity - 1;
  return std::wstring(it->second.begin(), it->second.begin() + n);
}

int32_t parseConfigInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each digit keeps the 64-bit value from overflowing. The bound is one above the
    // int32 maximum so that "-2147483648" survives; line ends for positive values are cut below.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int32_t>(value);
}
