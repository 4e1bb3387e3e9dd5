// Expansion of launcher variables and "${NAME}" environment references in
// configured texts, and the chosen runtime's home.
#pragma once
#include <string>

// Expands in place: the 21 launcher names first (values: the executable's
// directory, gLaunch.tempDir, ";", the JVM home, baseTempPath()), then every
// entry of the current environment block as "${Name}" and "${NAME}". The
// text never grows beyond 8191 characters (see jvmlaunch/variable_text.h for
// what happens when a value does not fit). Logs each replacement.
void expandVariables(std::string& text);
// Replaces every occurrence of `name` by `value`, logging each replacement.
void replaceAll(std::string& text, const std::string& name, const std::string& value);
// JVM home = jvmHomeFor(javaExecutable) (the directory of the java executable
// followed by ".."), cut to kMaxVariableText as it is a variable's value.
void setJvmHome(const std::string& javaExecutable);
// Empty until setJvmHome.
const std::string& getJvmHome();
