// The configuration table in memory and its accessors. Filled once at start-up
// by loadConfig; read-only afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/command_line.h"
#include "media/config_table.h"

// Reads header, table and the language sections matching the user's locale.
void loadConfig(const ArgumentList& arguments);

// Narrow value, cut to capacity - 1 characters; "" when missing.
std::string configString(int key, size_t capacity = 8192);
// atoi of the narrow value; 0 when missing.
int configInt(int key);
// Wide value, cut to 8191 units; L"" when missing.
std::wstring configWideString(int key);

uint32_t filesOffset();
uint32_t unextractedOffset();
void setUnextractedOffset(uint32_t position);
bool localeLanguage(std::string& code);
bool localeCountry(std::string& code);

// The maps themselves (tests fill them directly).
LauncherConfig& launcherConfig();
