// Environment variables of the process.
#pragma once
#include <string>

// The whole value of an environment variable; "" when unset.
std::string environmentValue(const char* name);

// Sets PATH in both copies of the environment: the system's (which a loaded
// library's dependencies are searched with, and a child inherits) and the C
// runtime's (which getenv and the JVM read). Returns 0, or the error with
// which the system's copy refused it.
unsigned long setPathEverywhere(const std::string& value);
