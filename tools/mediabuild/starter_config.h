// The starter configuration that `mediabuild init` writes: the common settings
// with working example values, and every text with its default, commented out.
#pragma once
#include <string>

// JSON with comments, as the configuration file takes it.
std::string starterConfig();
