// Process entry: markers, start-up settings, options, mode choice.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "base/config_store.h"
#include "base/errors.h"
#include "base/install_started.h"
#include "base/launch_context.h"
#include "base/launcher_family.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/run_cleanup.h"
#include "base/text_format.h"
#include "base/win_handles.h"
#include "desktop/preparation_dialog.h"
#include "desktop/single_instance.h"
#include "launcher/console.h"
#include "launcher/launch_sequence.h"
#include "launcher/reboot.h"
#include "media/config.h"
#include "runtime/jre_download.h"

namespace {

bool isLogOption(const std::wstring& argument) {
  return argument == L"-create-vlkt-log" || argument == L"-create-rndl-log" ||
         argument == L"/create-vlkt-log" || argument == L"/create-rndl-log";
}

void askToShowLog() {
  const char* path = logFilePath();
  std::string text = formatText(
      "The following log file will be created:\n\n%s\n\nDo you want to open an Explorer window?", path ? path : "");
  if (MessageBoxA(nullptr, text.c_str(), gLaunch.productCaption.c_str(), MB_YESNO) != IDYES) return;
  char shortPath[260] = "", windows[260] = "";
  GetShortPathNameA(path ? path : "", shortPath, sizeof shortPath);
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string command = formatText("%s\\explorer.exe /select,%s", windows, shortPath);
  logInfo("calling %s", command.c_str());
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = 68;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process)) {
    logInfo("could not open explorer window %d", static_cast<int>(GetLastError()));
    return;
  }
  // Explorer runs on its own; its handles are not needed.
  ownProcess(process);
}

struct OptionState {
  bool consoleReady = false;
  bool dialogInQuiet = false;
};

void quietOption(OptionState&) {
  gLaunch.quietMode = true;
  gLaunch.errorBoxes = false;
}

void consoleOption(OptionState& state) { state.consoleReady = attachConsole(); }

void splashOption(OptionState& state) { state.dialogInQuiet = true; }

void noCheckOption(OptionState&) { gLaunch.integrityCheck = false; }

void consoleQuietOption(OptionState& state) {
  quietOption(state);
  if (!state.consoleReady && !attachConsole()) {
    DWORD error = GetLastError();
    logError("Could not allocate console (error %d)", static_cast<int>(error));
    MessageBoxA(nullptr, "Error: Could not allocate console.", "velkit", 0);
    exitLauncher(1);
  }
}

void manualOption(OptionState&) { gLaunch.manualJvmSelection = true; }

struct StartupOption {
  const wchar_t* name;
  void (*apply)(OptionState&);
};

const StartupOption kStartupOptions[] = {
    {L"-q", quietOption},          {L"-console", consoleOption}, {L"-splash", splashOption},
    {L"-nocheck", noCheckOption},  {L"-c", consoleQuietOption},  {L"-manual", manualOption},
    {L"/manual", manualOption},
};

// Evaluates the start-up options over every argument, the program included,
// in the order given.
void applyStartupOptions(const ArgumentList& arguments, bool& dialogInQuiet) {
  gLaunch.integrityCheck = true;
  OptionState state;
  for (const std::wstring& argument : arguments) {
    for (const StartupOption& option : kStartupOptions) {
      if (argument == option.name) {
        option.apply(state);
        break;
      }
    }
  }
  dialogInQuiet = state.dialogInQuiet;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::string commandLine = skipProgramToken(GetCommandLineA());
  // The cleanup watcher that a launcher started: nothing else of the launcher runs.
  if (serveCleanupWatcher(commandLine)) return 0;
  if (commandLine == "__vlkt_reboot") {
    rebootWindows();
    return 0;
  }
  if (commandLine.compare(0, 19, "__vlkt_lang_restart") == 0) {
    gLaunch.languageRestart = true;
    gLaunch.quietMode = true;
  }
  InitCommonControls();

  ArgumentList arguments;
  splitCommandLine(GetCommandLineW(), arguments);

  gLaunch.tempDir.clear();
  if (arguments.size() >= 2 && isLogOption(arguments[1])) {
    arguments.erase(arguments.begin() + 1);
    gLaunch.createLog = true;
  }
  gLaunch.payload = loadConfig(arguments);
  // Launcher types other than the windowed ones (1 and 5) report errors on
  // standard error from here on; the table's own read errors were boxes.
  int launcherType = configInt(ConfigKey::LauncherType);
  if (launcherType != 1 && launcherType != 5) gLaunch.errorBoxes = false;
  gLaunch.instance = instance;
  gLaunch.productCaption = familyCaption(configString(ConfigKey::Family));
  if (!gLaunch.languageRestart) {
    std::string workingDirectory = configString(ConfigKey::WorkingDirectory);
    if (!workingDirectory.empty()) {
      std::string absolute = canonicalPath(workingDirectory, true);
      SetCurrentDirectoryA(absolute.c_str());
      logInfo("change working directory to %s", absolute.c_str());
    } else {
      logInfo("working directory unchanged");
    }
  }
  if (gLaunch.createLog) askToShowLog();

  bool dialogInQuiet = false;
  applyStartupOptions(arguments, dialogInQuiet);

  if (gLaunch.languageRestart) {
    // The restarted launcher runs beside the one that started it.
  } else if (singleInstanceEnabled(launcherConfig())) {
    singleInstanceCheck();
  } else {
    logInfo("single instance check off (key 10014)");
  }
  logInfo("Init done");

  if (readInstallStarted(InstallMarks::Global) == 1 && !gLaunch.quietMode) {
    if (showConfiguredBox(nullptr, ConfigKey::TextPreviousRun, MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
      gLaunch.manualJvmSelection = true;
  }

  if (gLaunch.quietMode && !dialogInQuiet) {
    logInfo("Quiet installer.");
    runLaunchSequence(nullptr);
    return 0;
  }
  registerDialogClass();
  // The dialog starts the work on a thread of its own: the launch sequence, or
  // in direct mode (which shows it only for the download) the download.
  setPreparationWork(runLaunchSequence, downloadJreThread);
  if (configInt(ConfigKey::DirectMode) != 0) {
    runLaunchSequence(nullptr);
    return 0;
  }
  DialogBoxParamA(instance, MAKEINTRESOURCEA(kPreparationDialog), nullptr, preparationDialogProc, 0);
  if (gLaunch.dialogWindow == nullptr) {
    // No dialog could be made (no desktop): the launch goes on without a window
    // rather than end as if the user had cancelled it.
    logError("Could not show the preparation dialog (error %d)", static_cast<int>(GetLastError()));
    runLaunchSequence(nullptr);
  }
  // Cancelled: the watcher must be there to remove what the run made.
  awaitCleanupWatcher();
  return 0;
}
