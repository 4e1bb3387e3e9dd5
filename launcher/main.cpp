// Process entry: markers, start-up settings, options, mode choice.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "desktop/single_instance.h"
#include "launcher/command_line.h"
#include "launcher/console.h"
#include "launcher/errors.h"
#include "launcher/install_started.h"
#include "launcher/launch_context.h"
#include "launcher/launch_sequence.h"
#include "launcher/log.h"
#include "launcher/paths.h"
#include "launcher/reboot.h"
#include "media/config.h"

namespace {

bool isLogOption(const std::wstring& argument) {
  return argument == L"-create-vlkt-log" || argument == L"-create-rndl-log" ||
         argument == L"/create-vlkt-log" || argument == L"/create-rndl-log";
}

void askToShowLog() {
  char text[PATH_BUFFER + 128];
  const char* path = logFilePath();
  std::snprintf(text, sizeof text,
                "The following log file will be created:\n\n%s\n\nDo you want to open an Explorer window?",
                path ? path : "");
  if (MessageBoxA(nullptr, text, gLaunch.productCaption.c_str(), MB_YESNO) != IDYES) return;
  char shortPath[260] = "", windows[260] = "";
  GetShortPathNameA(path ? path : "", shortPath, sizeof shortPath);
  GetWindowsDirectoryA(windows, sizeof windows);
  char command[600];
  std::snprintf(command, sizeof command, "%s\\explorer.exe /select,%s", windows, shortPath);
  logInfo("calling %s", command);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = 68;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process))
    logInfo("could not open explorer window %d", static_cast<int>(GetLastError()));
}

// Evaluates the start-up options over every argument, the program included.
void applyStartupOptions(const ArgumentList& arguments, bool& dialogInQuiet) {
  gLaunch.integrityCheck = true;
  bool consoleReady = false;
  dialogInQuiet = false;
  for (const std::wstring& argument : arguments) {
    if (argument == L"-q") {
      gLaunch.quietMode = true;
      gLaunch.errorBoxes = false;
    } else if (argument == L"-console") {
      consoleReady = attachConsole();
    } else if (argument == L"-splash") {
      dialogInQuiet = true;
    } else if (argument == L"-nocheck") {
      gLaunch.integrityCheck = false;
    } else if (argument == L"-c") {
      gLaunch.quietMode = true;
      gLaunch.errorBoxes = false;
      if (!consoleReady && !attachConsole()) {
        MessageBoxA(nullptr, "Error: Could not allocate console.", "velkit", 0);
        exitLauncher(1);
      }
    } else if (argument == L"-manual" || argument == L"/manual") {
      gLaunch.manualJvmSelection = true;
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::string commandLine = skipProgramToken(GetCommandLineA());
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
  loadConfig(arguments);
  gLaunch.instance = instance;
  gLaunch.productCaption = configString(2001).compare(0, 1, "e") == 0 ? "rundle" : "velkit";
  if (!gLaunch.languageRestart) {
    std::string workingDirectory = configString(146);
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

  if (!gLaunch.languageRestart) singleInstanceCheck();
  logInfo("Init done");

  if (readInstallStarted(false) == 1 && !gLaunch.quietMode) {
    std::wstring text = configWideString(20015), caption = configWideString(20013);
    if (MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
      gLaunch.manualJvmSelection = true;
  }

  if (gLaunch.quietMode && !dialogInQuiet) {
    logInfo("Quiet installer.");
    runLaunchSequence(nullptr);
  } else {
    // The preparation dialog is not built yet: direct and dialog mode run the
    // sequence on this thread without a window.
    runLaunchSequence(nullptr);
  }
  return 0;
}
