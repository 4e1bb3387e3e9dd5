#include "base/environment.h"

#include <windows.h>

std::string environmentValue(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::string();
  std::string value(size, '\0');
  DWORD n = GetEnvironmentVariableA(name, &value[0], size);
  value.resize(n < size ? n : 0);
  return value;
}
