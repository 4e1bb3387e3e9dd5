#include "jvmlocate/search_sequence.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/config_store.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_list.h"
#include "jvmlaunch/variable_text.h"
#include "jvmlaunch/variables.h"
#include "jvmlocate/candidate_check.h"
#include "jvmlocate/registry_sources.h"

namespace {

const char kPreferredFile[] = "\\.velkit\\pref_jre.cfg";
const char kInstallerFile[] = "\\.velkit\\inst_jre.cfg";

bool isAbsoluteValue(const std::string& value) {
  return value.size() >= 2 && (value[1] == ':' || (value[0] == '\\' && value[1] == '\\'));
}

bool isDirectoryType(char type) { return type == 'A' || type == 'B' || type == 'R'; }

// A location file naming a usable home ends the search with kind 2.
bool tryLocationFile(const char* name, const char* hasLine, const char* usingLine, const std::string& minimum,
                     const std::string& maximum, JvmCandidate& candidate) {
  std::string line;
  if (!readJreConfigFile(name, line)) return false;
  logInfo(hasLine, line.c_str());
  if (!checkJvmDirectory(candidate.javaExe, line, minimum, maximum, false)) return false;
  logInfo("%s", usingLine);
  candidate.reportArgument = line;
  candidate.kind = JvmSourceKind::Location;
  return true;
}

}  // namespace

bool readJreConfigFile(const std::string& name, std::string& line) {
  std::string path = canonicalPath(configString(ConfigKey::VelkitDirectory), true) + name;
  FILE* file = std::fopen(path.c_str(), "rt");
  if (file == nullptr) return false;
  std::vector<char> buffer(PATH_BUFFER);
  bool read = std::fgets(buffer.data(), static_cast<int>(buffer.size()), file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  line = buffer.data();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return true;
}

JvmCandidate searchForJvm() {
  logInfo("Searching for a JVM");
  std::string sequence = configString(ConfigKey::SearchSequence);
  std::string minimum = configString(ConfigKey::MinVersion);
  std::string maximum = configString(ConfigKey::MaxVersion);
  JvmCandidate candidate;

  if (tryLocationFile(kPreferredFile, "Has preferred location %s", "Using preferred location", minimum, maximum,
                      candidate))
    return candidate;

  std::vector<std::string> entries = splitList(sequence, ';');
  for (const std::string& entry : entries) {
    char type = entry[0];
    std::string value = entry.substr(1);
    if (value.size() > kMaxVariableText) {
      // Longer than the buffer it would be expanded in: skipped.
      logInfo("Skipping location of %u characters (type %c)", static_cast<unsigned>(value.size()), type);
      continue;
    }
    expandVariables(value);
    logInfo("Testing location %s (type %c)", value.c_str(), type);
    if (isDirectoryType(type)) {
      if (checkJvmDirectory(candidate.javaExe, value, minimum, maximum, false)) {
        candidate.kind = JvmSourceKind::Location;
        candidate.reportArgument = value;
        return candidate;
      }
    } else if (type == 'S') {
      if (findJavaOnSearchPath(candidate.javaExe, minimum, maximum)) {
        candidate.kind = JvmSourceKind::SystemPath;
        candidate.reportArgument = value;
        return candidate;
      }
    } else if (type == 'E') {
      if (findEnvironmentJvm(candidate.javaExe, value, minimum, maximum)) {
        candidate.kind = JvmSourceKind::EnvironmentVariable;
        candidate.reportArgument = value;
        return candidate;
      }
    } else if (type == 'Y') {
      if (findRegistryJvm(candidate.javaExe, minimum, maximum)) {
        candidate.kind = JvmSourceKind::Registry;
        return candidate;
      }
    }
  }

  if (tryLocationFile(kInstallerFile, "Has installer location %s", "Using installer location", minimum, maximum,
                      candidate))
    return candidate;

  // A runtime that travels with the application is taken without a version test.
  for (const std::string& entry : entries) {
    char type = entry[0];
    std::string value = entry.substr(1);
    if (!isDirectoryType(type) || (type != 'B' && isAbsoluteValue(value))) continue;
    logInfo("Testing relative location %s", value.c_str());
    checkJvmDirectory(candidate.javaExe, value, minimum, maximum, true);
    if (fileExists(candidate.javaExe)) {
      logInfo("%s exists", candidate.javaExe.c_str());
      // Even without a version test, a runtime of the other bitness could
      // only fail to load; the search goes on to the sources after this one.
      if (isOtherBitness(candidate.javaExe)) continue;
      candidate.kind = JvmSourceKind::Location;
      candidate.reportArgument = value;
      return candidate;
    }
  }

  const struct {
    HKEY hive;
    const char* line;
  } installations[] = {{HKEY_CURRENT_USER, "found JRE from previous installation (user) %s"},
                       {HKEY_LOCAL_MACHINE, "found JRE from previous installation (machine) %s"}};
  for (const auto& source : installations) {
    if (findPreviousInstallationJre(source.hive, candidate.javaExe, minimum, maximum)) {
      logInfo(source.line, candidate.javaExe.c_str());
      candidate.kind = JvmSourceKind::Registry;
      return candidate;
    }
  }
  logInfo("Search sequence finished");

  for (const char* variable : {"RUNDLE_JAVA_HOME", "VELKIT_JAVA_HOME"}) {
    if (findEnvironmentJvm(candidate.javaExe, variable, minimum, maximum)) {
      candidate.kind = JvmSourceKind::EnvironmentVariable;
      candidate.reportArgument = variable;
      return candidate;
    }
  }
  candidate.kind = JvmSourceKind::None;
  return candidate;
}
