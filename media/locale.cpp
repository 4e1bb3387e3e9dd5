// Locale selection from the Windows user settings.
#include "media/locale.h"

#include <windows.h>

#include "launcher/log.h"
#include "media/locale_table.h"

namespace {

using UiLanguageFunction = LANGID(WINAPI*)();

// Looked up at run time: older systems lack the function. The library stays loaded.
bool uiLanguage(LANGID& id) {
  HMODULE kernel = LoadLibraryA("Kernel32.DLL");
  if (!kernel) return false;
  auto function = reinterpret_cast<UiLanguageFunction>(GetProcAddress(kernel, "GetUserDefaultUILanguage"));
  if (!function) return false;
  id = function();
  return true;
}

}  // namespace

std::string selectLocale(const ArgumentList& arguments) {
  LANGID id = LANGIDFROMLCID(GetUserDefaultLCID());
  const bool formatDefault = formatAsDefault(arguments);
  logInfo("sun.locale.formatasdefault is %s", formatDefault ? "true" : "false");
  if (!formatDefault) uiLanguage(id);
  std::string text = localeTextFor(id);
  logInfo("language/country is %s", text.c_str());
  return text;
}
