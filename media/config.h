// Reading the configuration table out of the running media file into the
// process's store (base/config_store.h).
#pragma once
#include "base/command_line.h"

// Reads header, table and the language sections matching the user's locale;
// every failure is fatal with the failed reader's message.
void loadConfig(const ArgumentList& arguments);
