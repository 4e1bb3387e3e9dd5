// Locale selection under the real user settings: which Windows setting the
// arguments choose, and the two log lines.
#include "media/locale.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "base/log.h"
#include "base/scope_exit.h"
#include "media/locale_table.h"
#include "tests/win32/win32_support.h"

namespace {

::testing::Environment* const kLog = ::testing::AddGlobalTestEnvironment(new KeptLog);

// The rest of the last log line that starts with `prefix`, or "(none)".
std::string lastLogLine(const std::string& prefix) {
  // Each match overwrites the one before, so the newest line wins. The marker tells "no such line"
  // from a line with nothing after the prefix.
  std::string found = "(none)";
  std::istringstream in(logText());
  std::string line;
  while (std::getline(in, line)) {
    // The log ends its lines with CR LF and getline removes only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0) found = line.substr(prefix.size());
  }
  return found;
}

struct Case {
  ArgumentList arguments;
  // The expected choice: true for the format locale, false for the interface language. It is also
  // the value expected in the log.
  bool formatDefault;
  const char* why;
};

TEST(SelectLocale, ArgumentsChooseTheWindowsSetting) {
  // The expected texts come from the settings of the machine that runs the test, so no language is
  // assumed. Where both settings are the same, only the logged flag tells the two choices apart.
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

// Interface-language sources handed in by the tests: under Wine one setting
// drives both the format locale and the interface language.
bool germanInterface(unsigned short& id) {
  // The primary language is in the low 10 bits and the sublanguage above them: 0x0407 is 7 with
  // sublanguage 1.
  id = 0x0407;  // de_DE
  return true;
}
// Reports that no interface language can be had and leaves the id untouched.
bool noInterfaceFunction(unsigned short&) { return false; }

// Which language a case must give.
enum class Want { FormatLocale, Source, SystemInterface };

struct SourceCase {
  UiLanguageSource source;  // null: the system's own again
  const wchar_t* flag;      // the argument after the program name; null: none
  // Names where the expected text comes from, since two of the three are known only at run time.
  Want want;
  const char* why;
};

TEST(SelectLocale, TheInterfaceLanguageComesFromItsSource) {
  // The system's own source comes back however the test ends.
  const auto reset = onScopeExit([] { setUiLanguageSource(nullptr); });
  // Both are read before any source is replaced. They must differ from de_DE, or a result could
  // not be traced to the test's source.
  const std::string formatLocale = localeTextFor(LANGIDFROMLCID(GetUserDefaultLCID()));
  const std::string systemInterface = localeTextFor(GetUserDefaultUILanguage());
  ASSERT_NE(formatLocale, "de_DE") << "the format locale must differ from the source's language";
  ASSERT_NE(systemInterface, "de_DE") << "the interface language must differ from the source's language";
  const wchar_t* const kTrue = L"-Dsun.locale.formatasdefault=true";
  const wchar_t* const kFalse = L"-Dsun.locale.formatasdefault=false";
  // The order matters, because a source stays set until the next call replaces it. The null case
  // follows one that gave de_DE, so a source that was not reset would be noticed. Without an
  // interface function even "false" ends at the format locale.
  const SourceCase cases[] = {
      {germanInterface, nullptr, Want::FormatLocale, "no argument: the format locale"},
      {germanInterface, kTrue, Want::FormatLocale, "true: the format locale"},
      {germanInterface, kFalse, Want::Source, "false: the source's language"},
      {noInterfaceFunction, nullptr, Want::FormatLocale, "no function, no argument"},
      {noInterfaceFunction, kTrue, Want::FormatLocale, "no function, true"},
      {noInterfaceFunction, kFalse, Want::FormatLocale, "no function: the format locale"},
      {germanInterface, kFalse, Want::Source, "a source again"},
      {nullptr, kFalse, Want::SystemInterface, "null restores the system's source"},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.why);
    setUiLanguageSource(c.source);
    ArgumentList arguments{L"setup.exe"};
    // With a null flag the list holds just the program name, which is the case without an
    // argument.
    if (c.flag) arguments.push_back(c.flag);
    const std::string expected = c.want == Want::Source         ? "de_DE"
                                 : c.want == Want::FormatLocale ? formatLocale
                                                                : systemInterface;
    EXPECT_EQ(selectLocale(arguments), expected);
    // Read after selectLocale, whose line is then the newest with this prefix.
    EXPECT_EQ(lastLogLine("language/country is "), expected);
  }
}

}  // namespace
