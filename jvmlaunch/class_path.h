// The class path option: the payload's archives, the configured entries of
// key 121 and the directives of the option sources.
#pragma once
#include <string>

#include "jvmlaunch/vm_option_sources.h"

// "-Djava.class.path=" then the prepend directive, the archives of the
// temporary directory and its "user" folder, the replace directive or the
// configured entries, the append directive. A missing required entry ends the
// launch (key 1006, or 1008 for an undefined variable); so does an option
// longer than kClassPathOptionLimit (internal error 40).
std::string buildClassPathOption(const ClassPathDirectives& directives);
// Appends the entries of key 121.
void addConfiguredClassPath(std::string& classPath);
// Appends "<directory>\<name>;" for every name matching "*.<extension>";
// false (nothing appended) when the directory does not exist.
bool addArchivesOfDirectory(std::string& classPath, const std::string& directory, const char* extension);
