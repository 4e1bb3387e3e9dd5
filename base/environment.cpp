#include "base/environment.h"

#include <windows.h>

#include <cstdlib>

std::string environmentValue(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::string();
  std::string value(size, '\0');
  DWORD n = GetEnvironmentVariableA(name, &value[0], size);
  value.resize(n < size ? n : 0);
  return value;
}

unsigned long setPathEverywhere(const std::string& value) {
  DWORD error = SetEnvironmentVariableA("PATH", value.c_str()) ? 0 : GetLastError();
  // The run-time library may keep the pointer: the text must outlive the call.
  // Each assignment replaces the one before, so one text serves every caller.
  static std::string assignment;
  assignment = "PATH=" + value;
  _putenv(assignment.c_str());
  return error;
}
