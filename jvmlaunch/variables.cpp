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
  LauncherValues values;
  values.executableDirectory = resolvePath("");
  values.baseTempDirectory = baseTempPath();
  values.tempDirectory = gLaunch.tempDir;
  values.jvmHome = gJvmHome;
  expandLauncherVariables(text, values, logLine);

  // Read afresh each time: other steps change the environment (PATH).
  EnvironmentBlock block(GetEnvironmentStringsA());
  if (block) expandEnvironmentBlock(text, block.get(), logLine);
}

void setJvmHome(const std::string& javaExecutable) { gJvmHome = jvmHomeFor(javaExecutable); }

const std::string& getJvmHome() { return gJvmHome; }
