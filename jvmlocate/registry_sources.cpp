/*
 * Gathers java executables named by the registry, an environment variable or PATH and lets
 * checkJavaExe or checkJavaCandidate decide whether each is usable. For the registry, the JavaSoft
 * keys and the list of located runtimes are searched separately, and findRegistryJvm compares the
 * two winners by version. Located runtimes may be pre-releases, while the other sources refuse
 * them. The search functions can overwrite javaExe with a rejected candidate, so its content
 * counts only after a result of true.
 */
#include "jvmlocate/registry_sources.h"

#include <vector>

#include "base/config_store.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_list.h"
#include "base/win_handles.h"
#include "jvmlocate/candidate_check.h"
#include "jvmlocate/search_path_folders.h"
#include "jvmlocate/version_rules.h"

namespace {

// Every key is opened without a registry view flag: each stub reads the view of
// its own bitness (for a 32-bit process on 64-bit Windows HKLM\SOFTWARE is
// Wow6432Node), where the installers of runtimes it can load register them.
const char kLocatedKey[] = "SOFTWARE\\corvane\\rundle\\locatedjvms";
const char kInstallationsKey[] = "SOFTWARE\\corvane\\velkit\\installations";
const char kClassicRuntimeKey[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
const char kClassicJdkKey[] = "SOFTWARE\\JavaSoft\\Java Development Kit";
// Java 9 and later register under these two shorter names, earlier releases under the two above;
// findJavaSoftJvm treats them as separate pairs.
const char kModernRuntimeKey[] = "SOFTWARE\\JavaSoft\\JRE";
const char kModernJdkKey[] = "SOFTWARE\\JavaSoft\\JDK";
constexpr size_t kCurrentVersionBytes = 100;

std::string replaced(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

// A registry string without the terminator that the data may carry.
std::string registryText(std::string data) {
  size_t end = data.find('\0');
  if (end != std::string::npos) data.resize(end);
  return data;
}

std::vector<std::string> subkeyNames(HKEY key) {
  std::vector<std::string> names;
  std::vector<char> name(PATH_BUFFER);
  for (DWORD index = 0;; ++index) {
    // The call overwrites size with the length of the name, without its terminator, so the full
    // capacity has to be set again for each index.
    DWORD size = PATH_BUFFER;
    LONG status = RegEnumKeyExA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) names.emplace_back(name.data(), size);
  }
  return names;
}

// "CurrentVersion" of a key when it can be read into 100 bytes and is in range; else "".
std::string currentVersionOf(const char* key, const std::string& minimum, const std::string& maximum) {
  // An empty result stands for a missing value, one longer than the buffer and one out of range
  // alike; callers cannot tell these apart.
  std::string data;
  if (!readRegistryValue(HKEY_LOCAL_MACHINE, key, "CurrentVersion", data, kCurrentVersionBytes)) return std::string();
  std::string text = registryText(data);
  return versionKeyInRange(text, minimum, maximum) ? text : std::string();
}

// "JavaHome" of a key under HKLM, every "/" read as a backslash (as in
// environment values: C:/j/fs is the home C:\j\fs, not a relative path).
bool readJavaHome(const std::string& key, std::string& home) {
  std::string data;
  if (!readRegistryValue(HKEY_LOCAL_MACHINE, key, "JavaHome", data, PATH_BUFFER)) return false;
  home = replaced(registryText(data), '/', '\\');
  return true;
}

}  // namespace

bool readRegistryValue(HKEY hive, const std::string& key, const std::string& name, std::string& data,
                       size_t capacity) {
  RegistryKey opened;
  if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return false;
  std::string buffer(capacity, '\0');
  DWORD size = static_cast<DWORD>(capacity);
  // The value's type is not asked for, so the bytes come back raw. Data larger than capacity makes
  // the call fail, and the result is then false rather than a truncated value.
  if (RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &size) !=
      ERROR_SUCCESS)
    return false;
  // Here size is the number of bytes stored, which may include a terminating zero; text values
  // therefore go through registryText before use.
  buffer.resize(size);
  data = buffer;
  return true;
}

// The subkey's name is the whole record and no value is written. The machine hive is tried first;
// the user hive is the fallback when the key cannot be created there, and if both fail nothing is
// reported.
void registerLocatedJvm(const std::string& javaExe) {
  // A backslash would split the path into nested keys, so c:\jre\bin\java.exe is stored as the
  // single name c:/jre/bin/java.exe. bestLocatedJvmInHive reverses this.
  std::string key = std::string(kLocatedKey) + "\\" + replaced(javaExe, '\\', '/');
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    RegistryKey created;
    if (RegCreateKeyExA(hive, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        created.put(), nullptr) == ERROR_SUCCESS)
      return;
  }
}

// Checks every recorded path instead of stopping at the first usable one, because the subkeys come
// in no version order. A path whose file has since vanished fails checkJavaExe and is passed over;
// its key stays.
bool bestLocatedJvmInHive(HKEY hive, std::string& javaExe, std::string& version, const std::string& minimum,
                          const std::string& maximum) {
  RegistryKey key;
  if (RegOpenKeyExA(hive, kLocatedKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
  bool found = false;
  std::string best;
  for (const std::string& name : subkeyNames(key.get())) {
    std::string candidate = replaced(name, '/', '\\');
    std::string candidateVersion;
    // The found flag lets the first usable runtime in without comparing it to the still empty
    // best. checkJavaExe also rewrites candidate, so the path handed back is its canonical form,
    // or javaw.exe for a GUI launcher, not the text of the subkey.
    if (checkJavaExe(candidate, candidateVersion, minimum, maximum, Prerelease::Allowed) &&
        (!found || versionNewer(candidateVersion, best))) {
      javaExe = candidate;
      version = best = candidateVersion;
      found = true;
    }
  }
  return found;
}

bool findLocatedJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                    const std::string& maximum) {
  std::string userExe, userVersion, machineExe, machineVersion;
  bool user = bestLocatedJvmInHive(HKEY_CURRENT_USER, userExe, userVersion, minimum, maximum);
  bool machine = bestLocatedJvmInHive(HKEY_LOCAL_MACHINE, machineExe, machineVersion, minimum, maximum);
  // The machine's runtime is preferred, and the user's wins only by being newer: user 17.0.2
  // against machine 11.0.1 gives the user's.
  if (machine && (!user || !versionNewer(userVersion, machineVersion))) {
    javaExe = machineExe;
    version = machineVersion;
    return true;
  }
  if (user) {
    javaExe = userExe;
    version = userVersion;
  }
  return user;
}

// Follows the "CurrentVersion" pointers only. The range test on them is a first filter on the
// key's name; the version of the executable itself is judged at the end by checkJavaExe.
bool currentVersionJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                       const std::string& maximum, const char* runtimeKey, const char* jdkKey) {
  std::string jdk = currentVersionOf(jdkKey, minimum, maximum);
  std::string key;
  if (configInt(ConfigKey::RequireJdk) != 0) {
    // Only the JDK key counts: without its "CurrentVersion" the runtime key's
    // own "JavaHome" is not taken either.
    if (jdk.empty()) return false;
    key = std::string(jdkKey) + "\\" + jdk;
  } else {
    std::string runtime = currentVersionOf(runtimeKey, minimum, maximum);
    // The runtime key is the default and gives way only to a newer JDK: JDK 1.8 against runtime
    // 1.7 selects "Java Development Kit\1.8".
    key = versionNewer(jdk, runtime) ? std::string(jdkKey) + "\\" + jdk : std::string(runtimeKey) + "\\" + runtime;
  }
  std::string home;
  if (!readJavaHome(key, home)) return false;
  if (!javaExeForHome(javaExe, home)) return false;
  return checkJavaExe(javaExe, version, minimum, maximum, Prerelease::Refused);
}

bool scanJavaSoftKey(std::string& javaExe, std::string& version, const std::string& minimum,
                     const std::string& maximum, const std::string& key) {
  std::vector<std::string> names;
  {
    // The names are copied out in this block so that the key is closed before the candidates are
    // checked, which may start a child process and wait for it.
    RegistryKey opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return false;
    for (const std::string& name : subkeyNames(opened.get()))
      if (versionKeyInRange(name, minimum, maximum)) names.push_back(name);
  }
  // Going from newest to oldest, the first accepted home ends the search, so older runtimes are
  // not started just to learn their version.
  for (const std::string& name : newestFirst(names)) {
    std::string home;
    if (!readJavaHome(key + "\\" + name, home)) continue;
    if (javaExeForHome(javaExe, home) && checkJavaExe(javaExe, version, minimum, maximum, Prerelease::Refused))
      return true;
  }
  return false;
}

// The first hit wins, without comparing across keys: with 1.8 under the classic keys and 17 under
// the modern ones, both usable and in range, the result is 1.8. When a JDK is required the runtime
// keys are not scanned.
bool findJavaSoftJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                     const std::string& maximum) {
  bool jdkRequired = configInt(ConfigKey::RequireJdk) != 0;
  const char* const pairs[][2] = {{kClassicRuntimeKey, kClassicJdkKey}, {kModernRuntimeKey, kModernJdkKey}};
  for (const auto& pair : pairs) {
    if (currentVersionJvm(javaExe, version, minimum, maximum, pair[0], pair[1])) return true;
    if (!jdkRequired && scanJavaSoftKey(javaExe, version, minimum, maximum, pair[0])) return true;
    if (scanJavaSoftKey(javaExe, version, minimum, maximum, pair[1])) return true;
  }
  return false;
}

// Both searches run to their end because the choice needs both versions. A located runtime is kept
// unless the JavaSoft one is newer, and javaExe stays untouched when neither search succeeds.
bool findRegistryJvm(std::string& javaExe, const std::string& minimum, const std::string& maximum) {
  std::string sunExe, sunVersion, locatedExe, locatedVersion;
  bool sun = findJavaSoftJvm(sunExe, sunVersion, minimum, maximum);
  bool located = findLocatedJvm(locatedExe, locatedVersion, minimum, maximum);
  if (sun) logInfo("found sun %s %s", sunExe.c_str(), sunVersion.c_str());
  if (located) logInfo("found located %s %s", locatedExe.c_str(), locatedVersion.c_str());
  if (sun && (!located || versionNewer(sunVersion, locatedVersion))) {
    javaExe = sunExe;
    return true;
  }
  if (located) javaExe = locatedExe;
  return located;
}

bool findPreviousInstallationJre(HKEY hive, std::string& javaExe, const std::string& minimum,
                                 const std::string& maximum) {
  std::string valueName = configString(ConfigKey::InstallationsValue);
  if (valueName.empty()) return false;
  std::string data;
  if (!readRegistryValue(hive, kInstallationsKey, valueName, data, PATH_BUFFER) || data.empty()) return false;
  std::string directories = registryText(data);
  logInfo("found installations: %s", directories.c_str());
  // Directories are tried in list order and the first usable one wins, whatever its version.
  // Without the JDK requirement, "C:\app" leads to C:\app\jre\jre\bin\java.exe if that exists,
  // else to C:\app\jre\bin\java.exe.
  for (const std::string& directory : splitList(directories, ';')) {
    if (javaExeForHome(javaExe, directory + "\\jre") &&
        checkJavaCandidate(javaExe, minimum, maximum, Prerelease::Refused, VersionCache::Use))
      return true;
  }
  return false;
}

bool findEnvironmentJvm(std::string& javaExe, const std::string& variable, const std::string& minimum,
                        const std::string& maximum) {
  char value[PATH_BUFFER];
  DWORD n = GetEnvironmentVariableA(variable.c_str(), value, sizeof value);
  // Zero means the variable is unset or empty. A value that does not fit makes the call return the
  // size it needs, so the buffer must not be read then.
  if (n == 0 || n >= sizeof value) return false;
  std::string home = replaced(std::string(value, n), '/', '\\');
  return javaExeForHome(javaExe, home) &&
         checkJavaCandidate(javaExe, minimum, maximum, Prerelease::Refused, VersionCache::Use);
}

bool findJavaOnSearchPath(std::string& javaExe, const std::string& minimum, const std::string& maximum) {
  // SearchPathA would look in the media file's folder and the current folder
  // first, where a java.exe left in a downloads folder lies: only the folders
  // that PATH names are searched, in its order.
  const std::string& executable = getExecutablePath();
  // Needed only for the log line below. A path without a backslash gives an empty folder, since
  // npos + 1 wraps to 0.
  std::string mediaFolder = executable.substr(0, executable.find_last_of('\\') + 1);
  logInfo("Looking for java.exe in the folders of PATH only: the folder of the media file (%s) and the current "
          "folder (%s) are not searched unless PATH names them",
          mediaFolder.c_str(), currentDirectory().c_str());
  for (const std::string& folder : searchPathFolders(environmentValue("PATH"))) {
    // A relative element would be taken from the current folder.
    if (isRelativePath(folder)) {
      logInfo("PATH element %s is relative: not searched for java.exe", folder.c_str());
      continue;
    }
    std::string candidate = javaExeInFolder(folder);
    if (candidate.size() >= PATH_BUFFER) continue;
    DWORD attributes = GetFileAttributesA(candidate.c_str());
    // A folder that happens to be named java.exe is no candidate.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    logInfo("Found %s on PATH", candidate.c_str());
    javaExe = candidate;
    // The first java.exe found decides the result: if it is refused, later PATH folders are not
    // tried.
    return checkJavaCandidate(javaExe, minimum, maximum, Prerelease::Refused, VersionCache::Use);
  }
  return false;
}
