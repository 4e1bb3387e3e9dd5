// The user's locale as the Java side writes it: "en", "de" or "de_CH".
#pragma once
#include <string>

#include "launcher/command_line.h"

// From GetUserDefaultLCID, or the UI language when the arguments carry
// "-Dsun.locale.formatasdefault=" with a value other than "true" (last one wins).
std::string selectLocale(const ArgumentList& arguments);
