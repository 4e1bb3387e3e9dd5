// Reading the configuration table out of the running media file into the
// process's store (base/config_store.h).
#pragma once
#include "base/command_line.h"
#include "base/launch_context.h"

// Reads header, table and the language sections matching the user's locale;
// every failure is fatal with the failed reader's message. Returns where the
// included files begin (filesOffset; unextractedOffset stays 0).
PayloadPositions loadConfig(const ArgumentList& arguments);
