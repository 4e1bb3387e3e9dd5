// The configured search for a runtime (key 128) between the fixed sources: the
// preferred location file, the entries in order, the installer's location file,
// the relative-location fallback, earlier installations, RUNDLE_JAVA_HOME and
// VELKIT_JAVA_HOME. The first usable runtime ends it.
#pragma once
#include <string>

// How the runtime was found; the numbers are what the error choice switches on.
enum class JvmSourceKind { None = 0, SystemPath = 1, Location = 2, EnvironmentVariable = 3, Registry = 4 };

struct JvmCandidate {
  std::string javaExe;
  JvmSourceKind kind = JvmSourceKind::None;
  // For error messages: the location, the "S" entry's value or the variable's name.
  std::string reportArgument;
};

// The first line of a file in the ".velkit" folder of the installation
// directory (key 10003 below the executable's directory), without its trailing
// CR and LF; true when a line was read, also an empty one.
bool readJreConfigFile(const std::string& name, std::string& line);
JvmCandidate searchForJvm();
