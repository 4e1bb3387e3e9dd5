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

// Which entries the relative-location fallback takes again, without a version test.
enum class Fallback { None, RelativeValue, AnyValue };

// Looks for a usable runtime by an entry's expanded value; sets `javaExe`.
using EntryFinder = bool (*)(const std::string& value, const std::string& minimum, const std::string& maximum,
                             std::string& javaExe);

bool findInHome(const std::string& value, const std::string& minimum, const std::string& maximum,
                std::string& javaExe) {
  return checkJvmDirectory(javaExe, value, minimum, maximum, HomeCheck::Test);
}

bool findOnPath(const std::string&, const std::string& minimum, const std::string& maximum, std::string& javaExe) {
  return findJavaOnSearchPath(javaExe, minimum, maximum);
}

bool findInVariable(const std::string& value, const std::string& minimum, const std::string& maximum,
                    std::string& javaExe) {
  return findEnvironmentJvm(javaExe, value, minimum, maximum);
}

bool findInRegistry(const std::string&, const std::string& minimum, const std::string& maximum,
                    std::string& javaExe) {
  return findRegistryJvm(javaExe, minimum, maximum);
}

// The entry types of the search sequence (key 128): an entry is its type
// letter followed by its value, "B.\jre;Y;EJAVA_HOME". An entry with any other
// first character (a lower-case letter too) is logged and does nothing.
struct SearchEntryType {
  char letter;
  const char* meaning;
  EntryFinder find;
  JvmSourceKind kind;  // reported when the entry finds a runtime
  Fallback fallback;
};

const SearchEntryType kSearchEntryTypes[] = {
    {'A', "a runtime home folder", findInHome, JvmSourceKind::Location, Fallback::RelativeValue},
    {'B', "a runtime home folder, which the fallback takes even when absolute", findInHome, JvmSourceKind::Location,
     Fallback::AnyValue},
    {'R', "a runtime home folder", findInHome, JvmSourceKind::Location, Fallback::RelativeValue},
    {'S', "the first java.exe in the folders of PATH; the value is ignored", findOnPath, JvmSourceKind::SystemPath,
     Fallback::None},
    {'E', "an environment variable, by name, holding a runtime home folder", findInVariable,
     JvmSourceKind::EnvironmentVariable, Fallback::None},
    {'Y', "the registry: the Java installers' keys, the runtimes located by hand; the value is ignored",
     findInRegistry, JvmSourceKind::Registry, Fallback::None},
};

const SearchEntryType* entryType(char letter) {
  for (const SearchEntryType& type : kSearchEntryTypes) {
    if (type.letter == letter) return &type;
  }
  return nullptr;
}

// A location file naming a usable home ends the search with kind 2.
bool tryLocationFile(const char* name, const char* hasLine, const char* usingLine, const std::string& minimum,
                     const std::string& maximum, JvmCandidate& candidate) {
  std::string line;
  if (!readJreConfigFile(name, line)) return false;
  logInfo(hasLine, line.c_str());
  if (!checkJvmDirectory(candidate.javaExe, line, minimum, maximum, HomeCheck::Test)) return false;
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
    const SearchEntryType* row = entryType(type);
    if (row == nullptr || !row->find(value, minimum, maximum, candidate.javaExe)) continue;
    candidate.kind = row->kind;
    // A runtime from the registry has no value for an error message to name.
    if (row->kind != JvmSourceKind::Registry) candidate.reportArgument = value;
    return candidate;
  }

  if (tryLocationFile(kInstallerFile, "Has installer location %s", "Using installer location", minimum, maximum,
                      candidate))
    return candidate;

  // A runtime that travels with the application is taken without a version test.
  for (const std::string& entry : entries) {
    const SearchEntryType* row = entryType(entry[0]);
    std::string value = entry.substr(1);
    if (row == nullptr || row->fallback == Fallback::None ||
        (row->fallback == Fallback::RelativeValue && isAbsoluteValue(value)))
      continue;
    logInfo("Testing relative location %s", value.c_str());
    checkJvmDirectory(candidate.javaExe, value, minimum, maximum, HomeCheck::AcceptUnchecked);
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
