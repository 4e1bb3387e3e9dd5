#include "launcher/launch_sequence.h"

#include <direct.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/config_store.h"
#include "base/environment.h"
#include "base/errors.h"
#include "base/install_started.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/paths.h"
#include "desktop/progress_bar.h"
#include "jvmlaunch/jvm_start.h"
#include "jvmlaunch/variables.h"
#include "jvmlocate/library_loading.h"
#include "jvmlocate/pack200.h"
#include "media/extraction.h"
#include "media/included_names.h"
#include "media/integrity.h"
#include "media/temp_files.h"

namespace {

constexpr int kQuietNoRuntimeExit = 83;
// Characters of the native-library part of PATH (a 16384-byte buffer with its
// terminator and the separator before the old PATH).
constexpr size_t kNativePathLimit = 16382;

std::string fullPath(const char* name) {
  char buffer[PATH_BUFFER];
  return _fullpath(buffer, name, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

void changeToTempDir() {
  if (_chdir(gLaunch.tempDir.c_str()) != 0) {
    logError("Could not change working dir to %s", gLaunch.tempDir.c_str());
  }
}

// Verified payload, fresh temporary directory as the current one, included
// files extracted into it. Ends the process on every failure.
void preparePayload(HWND dialog) {
  verifyPayload(dialog);
  createTempDir();
  setNativeLibraryPath();
  changeToTempDir();
  int result = extractIncludedFiles();
  if (result == kExtractOk) return;
  ConfigKey text = result == kExtractWriteFailed ? ConfigKey::TextDiskFull : ConfigKey::TextCorrupted;
  if (gLaunch.quietMode) {
    // An unattended installation gets the reason on standard error, and the
    // log that the message names stays.
    showErrorW(configWideString(text).c_str());
  } else {
    showConfiguredBox(dialog, text, MB_ICONERROR);
  }
  exitLauncher(1);
}

// Sets jreIncluded: a runtime archive among the extracted files or, after a
// language restart, the runtime that the first run extracted; "-manual" refuses it.
void detectIncludedRuntime() {
  std::string archive = fullPath("jre.tar.gz");
  logInfo("Full JRE path: %s", archive.c_str());
  gLaunch.jreIncluded = !archive.empty() && fileExists(archive);
  if (gLaunch.languageRestart && !gLaunch.jreIncluded) {
    std::string extracted = fullPath("jre");
    logInfo("Checking extracted JRE: %s", extracted.c_str());
    gLaunch.jreIncluded = !extracted.empty() && fileExists(extracted);
  }
  logInfo(gLaunch.jreIncluded ? "JRE included" : "No JRE included");
  if (gLaunch.manualJvmSelection && gLaunch.jreIncluded) {
    logInfo("Included JRE not used because of manual switch");
    gLaunch.jreIncluded = false;
  }
}

// No runtime could be found. Quiet mode gives up with 83 and leaves the
// temporary directory for inspection (the C runtime's exit, not exitLauncher).
// The download and the locate-or-download dialog do not exist yet, so the
// other modes end the same way for now.
[[noreturn]] void noRuntimeFound(HWND dialog) {
  logError("No JRE found");
  std::fputs("No JRE found. Aborting.\n", stdout);
  std::fflush(stdout);
  setInstallStarted(false, true, true);
  std::exit(kQuietNoRuntimeExit);
}

// Where the runtime comes from: an installed one, the included archive, a
// download or the user's choice. Returns once a runtime is loaded. The
// archive's extraction, the download and the locate-or-download dialog do not
// exist yet: those ways end as a runtime that was not found.
void chooseRuntime(HWND dialog) {
  bool preferInstalled = configInt(ConfigKey::PreferInstalled) != 0;
  if (!gLaunch.jreIncluded) {
    setInstallStarted(true, dialog != nullptr, true);
    if (!gLaunch.manualJvmSelection && LoadDLL(false, nullptr, false)) return;
    noRuntimeFound(dialog);
  }
  if (preferInstalled) {
    setInstallStarted(true, dialog != nullptr, true);
    if (LoadDLL(false, nullptr, false)) {
      gLaunch.jreIncluded = false;
      return;
    }
    setInstallStarted(false, true, true);
  }
  logInfo("The runtime archive cannot be unpacked yet");
  noRuntimeFound(dialog);
}

// Payload files whose names end in ".pack" are restored with the loaded
// runtime's tool (normal mode only).
void unpackPayloadFiles() {
  int count = configInt(ConfigKey::FileCount);
  std::vector<std::string> names = includedFileNames(configString(ConfigKey::FileNames));
  for (size_t i = 0; i < names.size() && static_cast<int64_t>(i) < count; ++i) {
    const std::string& name = names[i];
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".pack") != 0) continue;
    logInfo("unpacking %s", name.c_str());
    unpackPackFile(getJvmHome(), gLaunch.tempDir + "\\" + name);
  }
}

// The JVM in this process with the command line as typed (start-up options
// included). A main that returns without ending the process ends it here,
// with 0, once the Java side's last thread has ended, in every mode.
[[noreturn]] void startJava() {
  ArgumentList arguments;
  splitCommandLine(GetCommandLineW(), arguments);
  CreateJavaVMEntry create = reinterpret_cast<CreateJavaVMEntry>(boundCreateJavaVM());
  if (!launchJava(arguments, create)) {
    logError("Could not start JVM");
    failKey(ConfigKey::ErrorJvmStart);
  }
  exitLauncher(0);
}

}  // namespace

DWORD WINAPI runLaunchSequence(LPVOID parameter) {
  HWND dialog = static_cast<HWND>(parameter);
  logInfo("Starting work");
  progressBegin(dialog);

  if (gLaunch.languageRestart) {
    adoptCurrentDirectory();
  } else {
    preparePayload(dialog);
  }
  logInfo("Current working dir: %s", currentDirectory().c_str());

  detectIncludedRuntime();
  chooseRuntime(dialog);

  changeToTempDir();
  if (!gLaunch.languageRestart) {
    gLaunch.progressBase = kProgressCheckEnd;
    unpackPayloadFiles();
  }
  setInstallStarted(true, dialog != nullptr, true);
  startJava();
}

void adoptCurrentDirectory() {
  // The exit removes the directory only if it really is a run directory below
  // the base temporary path (not, say, the folder the restart was started from).
  gLaunch.tempBase = baseTempPath();
  gLaunch.tempDir = currentDirectory();
}

void setNativeLibraryPath() {
  std::string directories = configString(ConfigKey::NativeLibraryDirectories);
  logInfo("native lib dir is %s", directories.c_str());
  expandVariables(directories);
  std::string path = resolvePathList(directories);
  if (path.size() > kNativePathLimit) path.resize(kNativePathLimit);
  if (!path.empty() && path.back() != ';') path += ';';
  // The old PATH is appended whole: cutting it would drop the system directories.
  path += environmentValue("PATH");

  if (SetEnvironmentVariableA("PATH", path.c_str())) {
    logInfo("Setting PATH (native libs) %s", path.c_str());
  } else {
    logInfo("Setting PATH (native libs) %s failed with error %d", path.c_str(), static_cast<int>(GetLastError()));
  }
  // The run-time library keeps its own copy of the environment; the string must
  // outlive the call where the library does not copy it.
  static std::string assignment;
  assignment = "PATH=" + path;
  _putenv(assignment.c_str());
}
