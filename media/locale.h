// The user's locale as the Java side writes it: "en", "de" or "de_CH".
#pragma once
#include <string>

#include "base/command_line.h"

// The table text for the user's default locale (GetUserDefaultLCID), or for the
// user-interface language when formatAsDefault(arguments) is false and the
// system has GetUserDefaultUILanguage. "en" when no row matches. Logs the flag
// and the result.
std::string selectLocale(const ArgumentList& arguments);

// The selected locale's codes, kept for the JVM options: the language code
// (its first two characters) and, for a five-character locale, the country
// code (characters 4 and 5). Each getter is false while its code is not set.
void setLocaleCodes(const std::string& locale);
bool localeLanguage(std::string& code);
bool localeCountry(std::string& code);

// Where the user-interface language comes from: by default
// GetUserDefaultUILanguage, looked up at run time (false when the system lacks
// it). Tests hand in their own, since under Wine one setting drives both the
// format locale and the interface language. Null restores the default.
using UiLanguageSource = bool (*)(unsigned short& langId);
void setUiLanguageSource(UiLanguageSource source);
