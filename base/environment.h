// Environment variables of the process.
#pragma once
#include <string>

// The whole value of an environment variable; "" when unset.
std::string environmentValue(const char* name);
