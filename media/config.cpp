#include "media/config.h"

#include <windows.h>

#include "launcher/launch_context.h"
#include "media/locale.h"
#include "media/media_file.h"
#include "media/media_source.h"
#include "media/payload_format.h"

namespace {

LauncherConfig gConfig;
uint32_t gFilesOffset = 0;
uint32_t gUnextractedOffset = 0;
std::string gLanguage, gCountry;
bool gHasLanguage = false, gHasCountry = false;

}  // namespace

LauncherConfig& launcherConfig() { return gConfig; }

void loadConfig(const ArgumentList& arguments) {
  HANDLE file = openMediaFile();
  seekPayload(file);
  if (static_cast<uint32_t>(readInt(file)) != payload::kMagic) {
    ReadError magic;
    magic.what = ReadFailure::Magic;
    failOnReadError(magic);
  }
  readInt(file);   // checksum flag
  readInt(file);   // checksum
  readLong(file);  // covered length
  HandleSource src(file);
  ConfigTable table;
  ReadError error;
  // What was read before a failure stays: the error box takes its caption from key 1000.
  if (!readTableEntries(src, table, error)) {
    applyConfigTable(table, std::string(), gConfig);
    failOnReadError(error);
  }
  std::string locale = selectLocale(arguments);
  gLanguage = locale.substr(0, 2);
  gHasLanguage = true;
  if (locale.size() == 5) {
    gCountry = locale.substr(3, 2);
    gHasCountry = true;
  }
  if (!readLanguageSections(src, table, error)) {
    applyConfigTable(table, locale, gConfig);
    failOnReadError(error);
  }
  applyConfigTable(table, locale, gConfig);
  gFilesOffset = filePosition(file);
  CloseHandle(file);
  int type = configInt(107);
  if (type != 1 && type != 5) gLaunch.errorBoxes = false;
}

std::string configString(int key, size_t capacity) {
  auto it = gConfig.narrow.find(key);
  if (it == gConfig.narrow.end() || capacity == 0) return std::string();
  return it->second.substr(0, capacity - 1);
}

int configInt(int key) {
  auto it = gConfig.narrow.find(key);
  return it == gConfig.narrow.end() ? 0 : parseConfigInt(it->second);
}

std::wstring configWideString(int key) {
  auto it = gConfig.wide.find(key);
  if (it == gConfig.wide.end()) return std::wstring();
  std::u16string value = it->second.substr(0, 8191);
  return std::wstring(value.begin(), value.end());
}

uint32_t filesOffset() { return gFilesOffset; }
uint32_t unextractedOffset() { return gUnextractedOffset; }
void setUnextractedOffset(uint32_t position) { gUnextractedOffset = position; }

bool localeLanguage(std::string& code) {
  if (gHasLanguage) code = gLanguage;
  return gHasLanguage;
}

bool localeCountry(std::string& code) {
  if (gHasCountry) code = gCountry;
  return gHasCountry;
}
