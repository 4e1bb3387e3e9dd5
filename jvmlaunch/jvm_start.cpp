/*
 * Creates a JVM inside this process and calls the Java launcher class's main in it. launchJava
 * runs the steps in order: it collects the -D properties, joins them with the VM options, creates
 * the JVM, calls main and finally destroys the JVM. The options, the JVM and its environment
 * pointer are kept in file-level variables, and the environment pointer is valid only on the
 * thread that created the JVM, so the steps must stay on one thread. A Java class or method that
 * cannot be found goes to failKey; a JVM that cannot be created, or an exception from main,
 * returns false.
 */
#include "jvmlaunch/jvm_start.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/config_store.h"
#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/launch_context.h"
#include "base/launcher_family.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_format.h"
#include "desktop/single_instance.h"
#include "jvmlaunch/variables.h"
#include "jvmlaunch/vm_options.h"
#include "media/temp_files.h"

namespace {

constexpr size_t kPropertyLimit = PATH_BUFFER - 1;

// The JVM keeps pointers to its options: they live as long as the process.
VmOptionList gOptions;
JvmInitArguments gInit;
JavaVM* gVm = nullptr;
JNIEnv* gEnv = nullptr;

std::string property(const char* name, const std::string& value) {
  std::string text = std::string("-D") + name + "=" + value;
  // The limit covers the whole option with -D and the name, so a long value loses its end.
  if (text.size() > kPropertyLimit) text.resize(kPropertyLimit);
  return text;
}

std::wstring fromCodePage(UINT codePage, const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures; as the length is passed, no terminator is counted. A failed
  // conversion gives an empty text.
  int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  if (wide.size() > PATH_BUFFER - 1) wide.resize(PATH_BUFFER - 1);
  return wide;
}

// Launcher arguments 3 and 4: the configured file, made absolute unless it
// begins with "$"; empty when redirection is off.
std::wstring redirectionFile(ConfigKey enabled, ConfigKey file) {
  if (configInt(enabled) == 0) return std::wstring();
  std::string path = configString(file);
  expandVariables(path);
  if (path.empty() || path[0] != '$') path = canonicalPath(path, true);
  return fromCodePage(fileApiCodePage(), path);
}

bool isVelkitFamily() { return usesVelkitClasses(configString(ConfigKey::Family)); }

JavaCallLog callLog() {
  JavaCallLog log;
  // The line goes in as an argument and not as the format, so a percent sign in it stays plain
  // text.
  log.info = [](const std::string& line) { logInfo("%s", line.c_str()); };
  log.error = [](const std::string& line) { logError("%s", line.c_str()); };
  log.narrow = [](const std::wstring& text) { return narrowForDisplay(text); };
  return log;
}

bool createJvm(const ArgumentList& arguments, const std::vector<std::string>& properties, CreateJavaVMEntry create) {
  gOptions = buildVmArgs(properties, arguments);
  // The records point into the strings of gOptions, so the list is stored first and must not
  // change afterwards.
  fillInitArguments(gInit, gOptions);
  logInfo("Creating JVM");
  return createJavaVm(create, gInit, &gVm, &gEnv);
}

// False only when an exception escaped from main.
bool callMain(const ArgumentList& arguments) {
  if (isVelkitFamily() && !checkFirstRun(gEnv)) {
    logInfo("checkFirstRun stopped further execution");
    // A no to the first-run question is a normal end: launchJava still destroys the JVM and
    // reports success.
    return true;
  }
  std::string className = launcherClassName(configString(ConfigKey::Family));
  // This is the four-argument overload from java_call.h, not a recursion; an exception from main
  // gives false.
  switch (callMain(gEnv, className, mainParameters(arguments), callLog())) {
    case MainResult::Returned:
      return true;
    case MainResult::ClassMissing:
      failKey(ConfigKey::ErrorMainClass);
    case MainResult::MethodMissing:
      failKey(ConfigKey::ErrorMainMethod);
    case MainResult::Exception:
      break;
  }
  return false;
}

}  // namespace

std::vector<std::string> launcherProperties() {
  std::vector<std::string> properties;
  // Without a singleInstanceCheck the name is empty and the property is left out.
  if (!builtSemaphoreName().empty()) properties.push_back(property("rundle.semaphoreName", builtSemaphoreName()));
  if (gLaunch.manualJvmSelection) properties.push_back(property("rundle.manualJre", "true"));
  if (isVelkitFamily()) properties.push_back(property("rundle.isVelkit", "true"));
  properties.push_back(property("rundle.moduleName", getExecutablePath()));
  properties.push_back(property("sun.java.command", getExecutablePath()));
  if (configInt(ConfigKey::PassCommunicationFile) != 0) {
    properties.push_back(property("rundle.processCommFile", processFileName(GetCurrentProcessId())));
  }
  properties.push_back(property("rundle.tempDir", gLaunch.tempDir));
  int position = gLaunch.languageRestart ? -1 : static_cast<int>(gLaunch.payload.unextractedOffset);
  properties.push_back(property("rundle.unextractedPosition", formatText("%d", position)));

  // The search path as the JVM's library path; empty when it does not fit.
  std::string libraryPath = "-Djava.library.path=";
  char buffer[PATH_BUFFER];
  // The 20 characters of the prefix are taken off, so the whole option fits PATH_BUFFER. For a
  // longer PATH the call returns the size it needs, which is not below room, and nothing is
  // appended.
  DWORD room = static_cast<DWORD>(sizeof buffer - libraryPath.size());
  DWORD length = GetEnvironmentVariableA("PATH", buffer, room);
  if (length > 0 && length < room) libraryPath.append(buffer, length);
  properties.push_back(libraryPath);

  if (std::getenv("MANPATH") == nullptr) {
    properties.push_back(property("rundle.consoleCodepage", formatText("cp%d", static_cast<int>(GetConsoleOutputCP()))));
  }
  return properties;
}

void launcherArguments(std::vector<std::wstring>& parameters) {
  parameters.push_back(configInt(ConfigKey::LauncherType) == 1 ? L"true" : L"false");
  parameters.push_back(fromCodePage(CP_ACP, configString(ConfigKey::MainClass)));
  // With redirection off an empty text still takes the place, so that the later arguments keep
  // their positions.
  parameters.push_back(redirectionFile(ConfigKey::RedirectStderr, ConfigKey::StderrFile));
  parameters.push_back(redirectionFile(ConfigKey::RedirectStdout, ConfigKey::StdoutFile));
  parameters.push_back(configInt(ConfigKey::LauncherFlag) != 0 ? L"true" : L"false");
}

std::vector<std::wstring> mainParameters(const ArgumentList& arguments) {
  std::vector<std::wstring> parameters;
  launcherArguments(parameters);
  // The first argument goes ahead of the configured ones; the loop below therefore starts at 1.
  if (!arguments.empty()) parameters.push_back(arguments[0]);

  std::string configured = configString(ConfigKey::Arguments);
  expandVariables(configured);
  ArgumentList tokens;
  splitCommandLine(fromCodePage(CP_ACP, configured), tokens);
  for (std::wstring& token : tokens) parameters.push_back(std::move(token));

  bool jOptions = configInt(ConfigKey::JOptions) != 0;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // The restart marker is the launcher's: the Java side learns of the
    // restart from rundle.unextractedPosition (-1), the application never sees it.
    if (i == 1 && gLaunch.languageRestart && argumentStartsWith(argument, L"__vlkt_lang_restart")) continue;
    // With the option on, the arguments app.exe, -J-Xmx64m and in.txt pass on only the first and
    // the last.
    if (jOptions && argumentStartsWith(argument, L"-J")) continue;
    if (argumentStartsWith(argument, L"-Dsun.locale.formatasdefault=")) continue;
    parameters.push_back(argument);
  }
  return parameters;
}

bool checkFirstRun(JNIEnv* env) {
  std::string marker = canonicalPath(configString(ConfigKey::VelkitDirectory), true) + "\\.velkit\\firstrun";
  // Without the marker file there is nothing to ask and Java is not called.
  if (!fileExists(marker)) return true;
  switch (callFirstRun(env)) {
    case FirstRunAnswer::Go:
      return true;
    case FirstRunAnswer::Stop:
      return false;
    case FirstRunAnswer::ClassMissing:
      logError("could not find first-run class com/velkit/runtime/launcher/FirstRun");
      failKey(ConfigKey::ErrorInternal, internal_error::kFirstRunClassMissing);
    case FirstRunAnswer::MethodMissing:
      logError("could not find first-run method firstRun ()Z");
      failKey(ConfigKey::ErrorInternal, internal_error::kFirstRunMethodMissing);
  }
  return false;
}

bool launchJava(const ArgumentList& arguments, CreateJavaVMEntry create) {
  logInfo("launching program");
  std::vector<std::string> properties = launcherProperties();
  if (!createJvm(arguments, properties, create)) {
    logError("could not initialize JVM");
    return false;
  }
  logInfo("JVM created");
  if (!callMain(arguments)) {
    logError("could not call main");
    return false;
  }
  logInfo("dest JVM");
  // DestroyJavaVM waits until no other non-daemon Java thread is left, so a program whose main
  // returns early keeps running here.
  gVm->DestroyJavaVM();
  logInfo("launch done");
  return true;
}
