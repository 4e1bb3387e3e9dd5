/*
 * Builds the semaphore name from the instance path and reads the setting that switches the check.
 */
#include "desktop/instance_name.h"

namespace {
// The name lives in a buffer of 8192 bytes, terminator included.
constexpr size_t kNameCapacity = 8192;
}  // namespace

std::string semaphoreNameFromPath(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == '\\' || c == ' ') c = '_';
  }
  return name;
}

std::string instanceSemaphoreName(const std::string& instancePath, bool global) {
  std::string name = global ? "Global\\" : "Local\\";
  // Only the path is converted, as the prefix must keep its backslash: "C:\My App" gives
  // "Local\C:_My_App".
  name += semaphoreNameFromPath(instancePath);
  // Cuts the end, so paths that differ only beyond it share a name.
  if (name.size() > kNameCapacity - 1) name.resize(kNameCapacity - 1);
  return name;
}

bool singleInstanceEnabled(const LauncherConfig& config) {
  auto it = config.narrow.find(keyNumber(ConfigKey::SingleInstance));
  return it == config.narrow.end() || parseConfigInt(it->second) != 0;
}
