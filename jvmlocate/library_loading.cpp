#include "jvmlocate/library_loading.h"

#include "base/bitness.h"
#include "base/config_store.h"
#include "base/environment.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/scope_exit.h"
#include "jvmlaunch/variable_text.h"
#include "jvmlaunch/variables.h"
#include "jvmlocate/candidate_check.h"
#include "jvmlocate/search_sequence.h"

namespace {

const char* const kVmTypes[] = {"hotspot", "client", "server", "classic", "jrockit"};
constexpr size_t kBinDirectoryLimit = 1999;
constexpr size_t kPathLimit = 16383;
constexpr size_t kVmTypeBytes = 200;

CreateJavaVMEntry gCreateJavaVM = nullptr;

bool endsWith(const std::string& text, const char* tail) {
  std::string t = tail;
  return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// The folder of a java executable: "c:\jdk\bin\java.exe" gives "c:\jdk\bin"
// (also for javaw.exe; "" for a shorter path).
std::string binDirectoryOf(const std::string& javaExe) {
  size_t drop = endsWith(javaExe, "javaw.exe") ? 10 : 9;
  return javaExe.size() >= drop ? javaExe.substr(0, javaExe.size() - drop) : std::string();
}

// Sets PATH in the system's and the C runtime's copy of the environment.
void setPath(const std::string& value) {
  if (unsigned long error = setPathEverywhere(value))
    logInfo("Setting PATH %s failed with error %d", value.c_str(), static_cast<int>(error));
  else
    logInfo("Setting PATH %s", value.c_str());
}

// The current directory takes no part in the search for the JVM library's
// dependencies: an installer runs from Downloads, where anyone can leave a DLL,
// and the run directory holds the payload's files. SetDllDirectoryA("") takes it
// out on Windows; where that is not honoured (Wine), the runtime's bin directory
// stands in as the current directory while the library loads.
void excludeCurrentDirectoryFromDllSearch() {
  static bool done = false;
  if (done) return;
  done = true;
  SetDllDirectoryA("");
}

void reportFailure(JvmSourceKind kind, const std::string& argument) {
  switch (kind) {
    case JvmSourceKind::SystemPath: showErrorKey(ConfigKey::ErrorNoJvm, kLauncherBitness); break;
    case JvmSourceKind::Location: showErrorKey(ConfigKey::ErrorDamagedJvm, argument.c_str()); break;
    case JvmSourceKind::EnvironmentVariable: showErrorKey(ConfigKey::ErrorEnvironmentJvm, argument.c_str()); break;
    case JvmSourceKind::Registry: showErrorKey(ConfigKey::ErrorJvmStart); break;
    case JvmSourceKind::None: showErrorKey(ConfigKey::ErrorNoJvm, kLauncherBitness); break;
  }
}

}  // namespace

bool LoadDLL(RuntimeFailure failure, const char* location, RuntimeLocation kind) {
  bool reportErrors = failure == RuntimeFailure::Report;
  bool isJavaExe = kind == RuntimeLocation::JavaExe;
  logInfo("LoadDLL (%d, %s, %d)", reportErrors ? 1 : 0, location ? location : "(none)", isJavaExe ? 1 : 0);
  JvmCandidate candidate;
  if (location != nullptr) {
    logInfo("Got JRE location %s (java exe: %d)", location, isJavaExe ? 1 : 0);
    std::string minimum = configString(ConfigKey::MinVersion);
    std::string maximum = configString(ConfigKey::MaxVersion);
    logInfo("MinVersion: %s, MaxVersion: %s", minimum.c_str(), maximum.c_str());
    candidate.javaExe = location;
    bool usable = isJavaExe
                      ? checkJavaCandidate(candidate.javaExe, minimum, maximum, Prerelease::Allowed, VersionCache::Skip)
                      : checkJvmDirectory(candidate.javaExe, location, minimum, maximum, HomeCheck::AcceptUnchecked);
    if (!usable) {
      logInfo("Provided JVM unusable");
      if (reportErrors) showErrorKey(ConfigKey::ErrorNoJvm, kLauncherBitness);
      return false;
    }
    candidate.kind = JvmSourceKind::Location;
    candidate.reportArgument = location;
  } else {
    candidate = searchForJvm();
    if (candidate.kind == JvmSourceKind::None) {
      logInfo("No JVM found");
      if (reportErrors) showErrorKey(ConfigKey::ErrorNoJvm, kLauncherBitness);
      return false;
    }
  }
  logInfo("Trying to load JVM-DLL from %s", candidate.javaExe.c_str());
  HMODULE module = loadJvmLibrary(candidate.javaExe);
  setJvmHome(candidate.javaExe);
  if (module == nullptr) logInfo("Could not get DLL-Handle.");
  if (!bindCreateJavaVM(module)) logInfo("Could not load functions");
  if (module != nullptr && gCreateJavaVM != nullptr) {
    logInfo("Loading of JVM-DLL successful");
    return true;
  }
  if (reportErrors) reportFailure(candidate.kind, candidate.reportArgument);
  return false;
}

HMODULE loadJvmLibrary(const std::string& javaExe) {
  if (HMODULE module = loadJvmLibraryForBin(javaExe)) return module;
  return loadJvmLibraryForBin(jvmHomeFor(javaExe) + "\\jre\\bin\\java.exe");
}

HMODULE loadJvmLibraryForBin(const std::string& javaExe) {
  std::string bin = binDirectoryOf(javaExe);
  std::string oldPath = environmentValue("PATH");
  std::string newPath = oldPath + ";" + bin;
  if (bin.size() > kBinDirectoryLimit || newPath.size() > kPathLimit) {
    // Beyond what a runtime's path can sensibly be: this attempt fails.
    logInfo("bin directory or PATH too long for %s", javaExe.c_str());
    return nullptr;
  }
  setPath(newPath);
  // The old PATH comes back unless a library loaded from the new one.
  auto restorePath = onScopeExit([&oldPath] { setPath(oldPath); });
  HMODULE module = nullptr;
  std::string configured = configString(ConfigKey::VmTypeDirectory, kVmTypeBytes);
  if (!configured.empty()) module = tryJvmLibrary(bin, configured);
  for (const char* type : kVmTypes) {
    if (module != nullptr) break;
    module = tryJvmLibrary(bin, type);
  }
  if (module != nullptr) restorePath.dismiss();
  return module;
}

HMODULE tryJvmLibrary(const std::string& binDirectory, const std::string& type) {
  excludeCurrentDirectoryFromDllSearch();
  std::string path = binDirectory + "\\" + type + "\\jvm.dll";
  bool exists = fileExists(path);
  logInfo("Trying %s (exists %d)", path.c_str(), exists ? 1 : 0);
  // The library's own directory, not the media file's, begins the search for its
  // dependencies; PATH (with the runtime's bin directory) follows the system's.
  HMODULE module = nullptr;
  DWORD error = 0;
  {
    std::string previous = currentDirectory();
    bool moved = exists && SetCurrentDirectoryA(binDirectory.c_str());
    auto restoreDirectory = onScopeExit([&] {
      if (moved) SetCurrentDirectoryA(previous.c_str());
    });
    module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = GetLastError();
  }
  if (exists && module == nullptr) logInfo("Failed with error code %d", static_cast<int>(error));
  return module;
}

bool bindCreateJavaVM(HMODULE module) {
  gCreateJavaVM = nullptr;
  if (module == nullptr) return false;
  gCreateJavaVM = reinterpret_cast<CreateJavaVMEntry>(
      reinterpret_cast<void*>(GetProcAddress(module, "JNI_CreateJavaVM")));
  return gCreateJavaVM != nullptr;
}

CreateJavaVMEntry boundCreateJavaVM() { return gCreateJavaVM; }
