/*
 * Builds the single class path option for the JVM by appending to one string. Archives from the
 * temporary directory go in before the configured entries, and because the JVM searches the path
 * from left to right, the order of the calls decides which copy of a class wins. Helpers report
 * whether they found what an entry names; the loop over the configured entries turns a miss into a
 * failure only when the entry is required.
 */
#include "jvmlaunch/class_path.h"

#include <windows.h>

#include "base/config_store.h"
#include "base/environment.h"
#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/paths.h"
#include "jvmlaunch/class_path_entries.h"
#include "jvmlaunch/variables.h"

namespace {

const char kClassPathPrefix[] = "-Djava.class.path=";

// Adds one configured entry; true when what it names was found.
bool addEntry(std::string& classPath, const ClassPathEntry& entry, const std::string& value) {
  switch (entry.type) {
    case 'S': {
      std::string directory = resolvePath(value);
      bool found = addArchivesOfDirectory(classPath, directory, "jar");
      // The zip call stands first in the condition: with found on the left, a folder that exists
      // would end the test early and its zip files would be left out.
      return addArchivesOfDirectory(classPath, directory, "zip") || found;
    }
    case 'A':
    case 'D': {
      std::string resolved = resolvePathList(value);
      bool found = fileExists(resolved);
      // Appended even when nothing was found, so an optional entry that is missing still shows up
      // in the class path.
      classPath += resolved;
      classPath += ';';
      return found;
    }
    case 'E': {
      char buffer[PATH_BUFFER];
      // A length of 0 means either undefined or empty; the cleared error code lets the test below
      // tell them apart.
      SetLastError(0);
      DWORD length = GetEnvironmentVariableA(value.c_str(), buffer, sizeof buffer);
      if (length == 0) {
        if (entry.required && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
          logError("required class path entry %s: the environment variable is not defined", value.c_str());
          failKey(ConfigKey::ErrorEnvironmentVariable, value.c_str());
        }
        return false;
      }
      // A value longer than the buffer is taken whole: the option's own limit applies.
      std::string text = length < sizeof buffer ? std::string(buffer, length) : environmentValue(value.c_str());
      text = withoutEnclosingQuotes(text);
      classPath += text;
      if (text.empty() || text.back() != ';') classPath += ';';
      return true;
    }
    // An unknown type adds nothing; a required entry of such a type then ends the launch as
    // missing.
    default:
      return false;
  }
}

// The error line of a required entry that was not found: what was looked for.
void logMissingEntry(const ClassPathEntry& entry, const std::string& value) {
  switch (entry.type) {
    case 'S':
      logError("required class path entry %s: the folder %s does not exist", value.c_str(), resolvePath(value).c_str());
      break;
    case 'A':
    case 'D':
      logError("required class path entry %s: %s does not exist", value.c_str(), resolvePathList(value).c_str());
      break;
    case 'E':
      logError("required class path entry %s: the environment variable is empty", value.c_str());
      break;
    default:
      logError("required class path entry %s: the type %c is unknown", value.c_str(), entry.type);
      break;
  }
}

// A folder written with a trailing backslash ("ext\") is the same folder, but
// the file search finds nothing for that spelling: the backslashes go, except
// the one of a drive root ("C:\").
std::string withoutTrailingBackslashes(std::string directory) {
  // The size test comes first: it keeps a lone backslash and guards the index size - 2.
  while (directory.size() > 1 && directory.back() == '\\' && directory[directory.size() - 2] != ':') {
    directory.pop_back();
  }
  return directory;
}

}  // namespace

bool addArchivesOfDirectory(std::string& classPath, const std::string& written, const char* extension) {
  std::string directory = withoutTrailingBackslashes(written);
  if (!fileExists(directory)) return false;
  for (const std::string& name : listFilesByExtension(directory, extension)) {
    classPath += resolvePath(directory + "\\" + name);
    classPath += ';';
  }
  // An existing folder counts as found even without a matching file, so a required S entry may add
  // nothing.
  return true;
}

void addConfiguredClassPath(std::string& classPath) {
  std::string configured = configString(ConfigKey::ClassPath);
  logInfo("classpath entry %s", configured.c_str());
  for (const ClassPathEntry& entry : classPathEntries(configured)) {
    // The cut comes before the expansion, so the expanded value can be longer.
    std::string value = entry.value.substr(0, PATH_BUFFER - 1);
    expandVariables(value);
    bool found = addEntry(classPath, entry, value);
    if (entry.required && !found) {
      logMissingEntry(entry, value);
      failKey(ConfigKey::ErrorClassPath, value.c_str());
    }
  }
}

std::string buildClassPathOption(const ClassPathDirectives& directives) {
  std::string classPath = kClassPathPrefix;
  if (directives.prepend) {
    classPath += *directives.prepend;
    classPath += ';';
  }
  addArchivesOfDirectory(classPath, gLaunch.tempDir, "jar");
  addArchivesOfDirectory(classPath, gLaunch.tempDir, "zip");
  std::string user = gLaunch.tempDir + "\\user";
  addArchivesOfDirectory(classPath, user, "jar");
  addArchivesOfDirectory(classPath, user, "zip");
  if (directives.replace) {
    classPath += *directives.replace;
  } else {
    addConfiguredClassPath(classPath);
  }
  if (directives.append) {
    // A replace directive may end without a separator: a.jar and then b.jar must give a.jar;b.jar.
    if (classPath.back() != ';') classPath += ';';
    classPath += *directives.append;
  }
  // The size includes the 18 characters of the prefix, which leaves 40941 for the path itself.
  if (classPath.size() > kClassPathOptionLimit) {
    logError("the class path option has %u characters, more than its limit of %u: not starting the JVM",
             static_cast<unsigned>(classPath.size()), static_cast<unsigned>(kClassPathOptionLimit));
    failKey(ConfigKey::ErrorInternal, internal_error::kClassPathTooLong);
  }
  return classPath;
}
