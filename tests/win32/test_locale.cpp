// Locale selection under the real user settings: which Windows setting the
// arguments choose, and the two log lines.
#include "media/locale.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "media/locale_table.h"
#include "tests/win32/kept_log.h"

namespace {

::testing::Environment* const kLog = ::testing::AddGlobalTestEnvironment(new KeptLog);

// The rest of the last log line that starts with `prefix`, or "(none)".
std::string lastLogLine(const std::string& prefix) {
  std::string found = "(none)";
  std::istringstream in(logText());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0) found = line.substr(prefix.size());
  }
  return found;
}

struct Case {
  ArgumentList arguments;
  bool formatDefault;
  const char* why;
};

TEST(SelectLocale, ArgumentsChooseTheWindowsSetting) {
  const std::string userLocale = localeTextFor(LANGIDFROMLCID(GetUserDefaultLCID()));
  const std::string uiLanguage = localeTextFor(GetUserDefaultUILanguage());
  const Case cases[] = {
      {{L"setup.exe"}, true, "no argument: the format locale"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=true"}, true, "true: the format locale"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=false"}, false, "false: the interface language"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=yes"}, false, "other value: the interface language"},
      {{L"setup.exe", L"-Dsun.locale.formatasdefault=false", L"-q", L"-Dsun.locale.formatasdefault=true"}, true,
       "last one decides"},
      {{L"-Dsun.locale.formatasdefault=false", L"-q"}, false, "element 0 counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string locale = selectLocale(c.arguments);
    EXPECT_EQ(locale, c.formatDefault ? userLocale : uiLanguage);
    EXPECT_EQ(lastLogLine("sun.locale.formatasdefault is "), c.formatDefault ? "true" : "false");
    EXPECT_EQ(lastLogLine("language/country is "), locale);
  }
}

}  // namespace
