// Variable expansion with the process's own values and environment.
#include "jvmlaunch/variables.h"

#include <windows.h>

#include "jvmlaunch/variable_text.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "media/temp_files.h"

namespace {

std::string gJvmHome;

void logLine(const std::string& line) { logInfo("%s", line.c_str()); }

}  // namespace

void replaceAll(std::string& text, const std::string& name, const std::string& value) {
  replaceAll(text, name, value, logLine);
}

void expandVariables(std::string& text) {
  if (text.size() > kMaxVariableText) text.resize(kMaxVariableText);
  // Every name begins with "%" or "${": most texts have nothing to expand, and
  // the base temporary path costs a directory probe, so it is found only when named.
  if (text.find('%') == std::string::npos && text.find("${") == std::string::npos) return;
  LauncherValues values;
  values.executableDirectory = resolvePath("");
  if (text.find("${launcher:sys.tempDir}") != std::string::npos) values.baseTempDirectory = baseTempPath();
  values.tempDirectory = gLaunch.tempDir;
  values.jvmHome = gJvmHome;
  expandLauncherVariables(text, values, logLine);

  // Read afresh each time: other steps change the environment (PATH).
  EnvironmentBlock block(GetEnvironmentStringsA());
  if (block) expandEnvironmentBlock(text, block.get(), logLine);
}

void setJvmHome(const std::string& javaExecutable) {
  gJvmHome = jvmHomeFor(javaExecutable);
  if (gJvmHome.size() > kMaxVariableText) gJvmHome.resize(kMaxVariableText);
}

const std::string& getJvmHome() { return gJvmHome; }
