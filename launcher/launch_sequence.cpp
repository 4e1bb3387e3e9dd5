// One run of the launcher, step by step, with the function that does each
// step and where it lives ("here" is this file):
//
//   Entry (main thread)        WinMain                   launcher/main.cpp
//     configuration table      loadConfig, selectLocale  media/config.cpp, media/locale.cpp
//     one instance             singleInstanceCheck       desktop/single_instance.cpp
//     preparation dialog       preparationDialogProc     desktop/preparation_dialog.cpp (starts the sequence on
//                                                        a thread; quiet and direct mode run it on the main one)
//   Launch sequence            runLaunchSequence         here
//     1. payload check         verifyPayload             media/integrity.cpp
//     2. run directory         createTempDir             media/temp_files.cpp
//     3. native-library PATH   setNativeLibraryPath      here
//     4. included files        extractIncludedFiles      media/extraction.cpp
//     5. runtime archive?      detectIncludedRuntime     here
//     6. installed runtime     LoadDLL, searchForJvm     jvmlocate/library_loading.cpp, jvmlocate/search_sequence.cpp
//        each candidate        checkJvmDirectory         jvmlocate/candidate_check.cpp
//     7. none: download or     downloadJreThread,        runtime/jre_download.cpp,
//        locate one            locateOrDownloadProc      runtime/locate_dialog.cpp
//     8. archive unpacked      extractJreArchive         runtime/jre_archive.cpp
//     9. packed payload files  unpackPackFile            jvmlocate/pack200.cpp
//    10. watch for the window  progressWatcherThread     desktop/preparation_dialog.cpp
//    11. install-started marks markInstallStarted        base/install_started.cpp
//    12. the JVM and main      launchJava                jvmlaunch/jvm_start.cpp (options: vm_options.cpp,
//                                                        class path: class_path.cpp, JNI: java_call.cpp)
//   Every fatal end            exitLauncher              base/errors.cpp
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
#include "base/run_cleanup.h"
#include "base/win_handles.h"
#include "desktop/preparation_dialog.h"
#include "desktop/progress_bar.h"
#include "jvmlaunch/jvm_start.h"
#include "jvmlaunch/variables.h"
#include "jvmlocate/library_loading.h"
#include "jvmlocate/pack200.h"
#include "media/extraction.h"
#include "media/included_names.h"
#include "media/integrity.h"
#include "media/temp_files.h"
#include "resources/resource_ids.h"
#include "runtime/jre_archive.h"
#include "runtime/jre_download.h"

namespace {

constexpr int kQuietNoRuntimeExit = 83;
// Characters of the native-library part of PATH (a 16384-byte buffer with its
// terminator and the separator before the old PATH).
constexpr size_t kNativePathLimit = 16382;

// The global mark always; the per-process one only when the preparation
// dialog is there to watch it.
InstallMarks installMarksFor(HWND dialog) { return dialog != nullptr ? InstallMarks::Both : InstallMarks::Global; }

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
  cleanupRunDirectory(gLaunch.tempDir, gLaunch.tempBase);
  setNativeLibraryPath();
  changeToTempDir();
  ExtractResult result = extractIncludedFiles(gLaunch.payload);
  if (result == ExtractResult::Ok) return;
  ConfigKey text = result == ExtractResult::WriteFailed ? ConfigKey::TextDiskFull : ConfigKey::TextCorrupted;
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

// No runtime could be found in quiet mode without the automatic download: 83
// through the C runtime's exit, not exitLauncher; the cleanup watcher removes
// the temporary directory once the process has ended.
[[noreturn]] void noRuntimeFound() {
  logError("No JRE found");
  std::fputs("No JRE found. Aborting.\n", stdout);
  std::fflush(stdout);
  clearInstallStarted(InstallMarks::Both);
  awaitCleanupWatcher();
  std::exit(kQuietNoRuntimeExit);
}

// No runtime archive at hand: an installed runtime, else a download or the
// user's choice (which may leave a downloaded archive in jreIncluded).
void findOrObtainRuntime(HWND dialog) {
  markInstallStarted(installMarksFor(dialog));
  if (!gLaunch.manualJvmSelection && LoadDLL(RuntimeFailure::Quiet, nullptr, RuntimeLocation::Home)) return;
  if (gLaunch.quietMode) {
    if (configInt(ConfigKey::AutoDownload) == 0) noRuntimeFound();
    std::fputs("No JRE found. Trying to download.\n", stdout);
    std::fflush(stdout);
    downloadJreThread(dialog);
  } else if (dialog != nullptr) {
    downloadJreThread(dialog);
  } else {
    // Direct mode: the preparation dialog exists only for the download or the
    // choice (its initialisation starts downloadJreThread, key 155).
    INT_PTR ended = DialogBoxParamA(reinterpret_cast<HINSTANCE>(gLaunch.instance), MAKEINTRESOURCEA(RES_PREPARATION_DIALOG), nullptr,
                                    preparationDialogProc, 0);
    // Cancelled: the run ends as a cancelled dialog-mode run does, before any
    // attempt to start a runtime that was never loaded.
    if (ended == IDOK || ended == IDCANCEL) {
      awaitCleanupWatcher();
      std::exit(0);
    }
    if (ended == -1) {
      logError("the preparation dialog could not be shown (error %d)", static_cast<int>(GetLastError()));
      noRuntimeFound();
    }
  }
}

// Where the runtime comes from: an installed one, the included archive, a
// download or the user's choice. Returns with a runtime loaded, or with
// jreIncluded set for an archive still to be unpacked.
void chooseRuntime(HWND dialog) {
  if (!gLaunch.jreIncluded) {
    findOrObtainRuntime(dialog);
    return;
  }
  if (configInt(ConfigKey::PreferInstalled) != 0) {
    markInstallStarted(installMarksFor(dialog));
    if (LoadDLL(RuntimeFailure::Quiet, nullptr, RuntimeLocation::Home)) {
      gLaunch.jreIncluded = false;
      return;
    }
    clearInstallStarted(InstallMarks::Both);
  }
}

// The runtime archive unpacked and loaded (normal mode), or the runtime that
// the first run unpacked (language restart); sets the progress base.
void prepareRuntime(HWND dialog) {
  if (gLaunch.languageRestart) {
    if (gLaunch.jreIncluded) loadExtractedJre();
    return;
  }
  if (!gLaunch.jreIncluded) {
    gLaunch.progressBase = kProgressCheckEnd;
  } else {
    gLaunch.progressBase = configInt(ConfigKey::JrePacked) != 0 ? kProgressRestoreEnd : kProgressUnpackEnd;
    extractJreArchive(dialog);
  }
}

void startProgressWatcher(HWND dialog) {
  if (dialog == nullptr) return;
  startDetachedThread(progressWatcherThread, dialog, THREAD_PRIORITY_ABOVE_NORMAL);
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
  // The run may end inside the JVM from here on: the watcher must be up.
  awaitCleanupWatcher();
  ArgumentList arguments;
  splitCommandLine(GetCommandLineW(), arguments);
  CreateJavaVMEntry create = boundCreateJavaVM();
  if (create == nullptr) logError("no JVM library is loaded");
  if (create == nullptr || !launchJava(arguments, create)) {
    logError("Could not start JVM");
    failKey(ConfigKey::ErrorJvmStart);
  }
  // The Java side came up and is done: no previous-run question next time.
  clearInstallStarted(InstallMarks::Both);
  exitLauncher(0);
}

}  // namespace

DWORD WINAPI runLaunchSequence(LPVOID parameter) {
  HWND dialog = static_cast<HWND>(parameter);
  logInfo("Starting work");
  // Off the critical path: the watcher starts while the payload is checked.
  startCleanupWatcher();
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
  prepareRuntime(dialog);
  if (!gLaunch.languageRestart) unpackPayloadFiles();
  startProgressWatcher(dialog);
  markInstallStarted(installMarksFor(dialog));
  startJava();
}

void adoptCurrentDirectory() {
  // The exit removes the directory only if it really is a run directory below
  // the base temporary path (not, say, the folder the restart was started from).
  gLaunch.tempBase = baseTempPath();
  gLaunch.tempDir = currentDirectory();
  // The files handed over by the run that restarted this one go at this run's end.
  cleanupRunDirectory(gLaunch.tempDir, gLaunch.tempBase);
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

  if (unsigned long error = setPathEverywhere(path))
    logInfo("Setting PATH (native libs) %s failed with error %d", path.c_str(), static_cast<int>(error));
  else
    logInfo("Setting PATH (native libs) %s", path.c_str());
}
