// The user's locale as the Java side writes it: "en", "de" or "de_CH".
#pragma once
#include <string>

#include "launcher/command_line.h"

// The table text for the user's default locale (GetUserDefaultLCID), or for the
// user-interface language when formatAsDefault(arguments) is false and the
// system has GetUserDefaultUILanguage. "en" when no row matches. Logs the flag
// and the result.
std::string selectLocale(const ArgumentList& arguments);
