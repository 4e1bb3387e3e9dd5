// Locale selection from the Windows user settings.
#include "media/locale.h"

#include <windows.h>

#include "base/log.h"
#include "media/locale_table.h"

namespace {

using UiLanguageFunction = LANGID(WINAPI*)();

// Looked up at run time: older systems lack the function. The library stays loaded.
bool systemUiLanguage(unsigned short& id) {
  HMODULE kernel = LoadLibraryA("Kernel32.DLL");
  if (!kernel) return false;
  auto function = reinterpret_cast<UiLanguageFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
  if (!function) return false;
  id = function();
  return true;
}

// Holds no null: setUiLanguageSource puts systemUiLanguage in its place, so selectLocale calls it
// without a check.
UiLanguageSource gUiLanguage = systemUiLanguage;
std::string gLanguage, gCountry;
bool gHasLanguage = false, gHasCountry = false;

}  // namespace

void setUiLanguageSource(UiLanguageSource source) { gUiLanguage = source ? source : systemUiLanguage; }

std::string selectLocale(const ArgumentList& arguments) {
  // The format locale is the starting value and remains the result when the interface language is
  // not wanted or cannot be had.
  unsigned short id = LANGIDFROMLCID(GetUserDefaultLCID());
  const bool formatDefault = formatAsDefault(arguments);
  logInfo("sun.locale.formatasdefault is %s", formatDefault ? "true" : "false");
  unsigned short ui = 0;
  // The flag is tested first, so the source is not called at all when the format locale applies.
  if (!formatDefault && gUiLanguage(ui)) id = ui;
  std::string text = localeTextFor(id);
  logInfo("language/country is %s", text.c_str());
  return text;
}

// The length alone decides whether there is a country: "de_CH" gives "de" and "CH", while "en" and
// the eight-character "no_NO_NY" give a language only and clear any country set before.
void setLocaleCodes(const std::string& locale) {
  gLanguage = locale.substr(0, 2);
  gHasLanguage = true;
  gHasCountry = locale.size() == 5;
  gCountry = gHasCountry ? locale.substr(3, 2) : std::string();
}

bool localeLanguage(std::string& code) {
  if (gHasLanguage) code = gLanguage;
  return gHasLanguage;
}

bool localeCountry(std::string& code) {
  if (gHasCountry) code = gCountry;
  return gHasCountry;
}
