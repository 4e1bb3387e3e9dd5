// Expansion of launcher variables and "${NAME}" environment references in
// configured texts, and the chosen runtime's home.
#pragma once
#include <string>

// Expands in place; the text never grows beyond 8191 characters.
void expandVariables(std::string& text);
// Replaces every occurrence of `name` by `value`, logging each replacement.
void replaceAll(std::string& text, const std::string& name, const std::string& value);
// JVM home = directory of the java executable followed by "..".
void setJvmHome(const std::string& javaExecutable);
const std::string& getJvmHome();
