#include "jvmlocate/version_cache.h"

#include <cstring>

#include "base/paths.h"
#include "base/win_handles.h"

// The key is opened with the wide functions: the narrow ones cut a key path
// at MAX_PATH on some systems (Wine), well below the 255 characters a key
// name may have.
namespace {

const char kCacheKey[] = "SOFTWARE\\corvane\\rundle\\jvms\\";

}  // namespace

std::string versionCacheKey(const std::string& javaExe) {
  std::string name = javaExe;
  for (char& c : name)
    if (c == '\\') c = '/';
  return kCacheKey + name;
}

bool loadCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version) {
  RegistryKey key;
  std::wstring name;
  if (!toWidePath(versionCacheKey(javaExe), name) ||
      RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return false;
  unsigned char stored[8];
  DWORD size = sizeof stored;
  if (RegQueryValueExA(key.get(), "LastWriteTime", nullptr, nullptr, stored, &size) != ERROR_SUCCESS ||
      size != sizeof stored || std::memcmp(stored, &lastWrite, sizeof stored) != 0)
    return false;
  std::string text(PATH_BUFFER, '\0');
  size = PATH_BUFFER - 1;
  if (RegQueryValueExA(key.get(), "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]), &size) !=
      ERROR_SUCCESS)
    return false;
  // Stored without its terminator: the data length ends the text.
  text.resize(size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  version = text;
  return true;
}

void storeCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, const std::string& version) {
  RegistryKey key;
  std::wstring name;
  if (!toWidePath(versionCacheKey(javaExe), name) ||
      RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key.get(), "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&lastWrite),
                 sizeof lastWrite);
  RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                 static_cast<DWORD>(version.size()));
}
