/*
 * Restores, in place, the jars of a runtime home that were stored packed. Two marker files decide
 * whether there is work at all; each jar then goes through its own child process, strictly one
 * after the other, so the caller is blocked until the last one has ended.
 */
#include "jvmlocate/pack200.h"

#include <windows.h>

#include <cstdio>

#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"

namespace {

const char* const kPackedJars[] = {"lib\\rt.jar",      "lib\\charsets.jar",          "lib\\plugin.jar",
                                   "lib\\deploy.jar",  "lib\\ext\\localedata.jar", "lib\\jsse.jar"};
constexpr size_t kPackSuffix = 5;  // ".pack"

}  // namespace

void unpackJre(const std::string& home) {
  if (!fileExists(home + "\\lib\\rt.jar.pack") || fileExists(home + "\\lib\\jsse.jar")) return;
  logInfo("Unpacking JRE");
  std::fputs("Preparing JRE ...\n", stdout);
  std::fflush(stdout);
  for (const char* jar : kPackedJars) unpackJreJar(home, jar);
  logInfo("Unpacking JRE done");
}

void unpackJreJar(const std::string& home, const std::string& jar) { unpackPackFile(home, home + "\\" + jar + ".pack"); }

void unpackPackFile(const std::string& home, const std::string& packed) {
  // Cutting five characters turns "lib\rt.jar.pack" into "lib\rt.jar". The length test keeps the
  // unsigned subtraction from wrapping on a shorter path, which gets an empty target.
  std::string target = packed.size() >= kPackSuffix ? packed.substr(0, packed.size() - kPackSuffix) : std::string();
  if (!fileExists(packed)) {
    logInfo("pack path doesn't exists");
    return;
  }
  std::string tool = home + "\\bin\\unpack200.exe";
  std::string arguments = "-r \"" + packed + "\" \"" + target + "\"";
  logInfo("%s", tool.c_str());
  logInfo("%s", arguments.c_str());
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  // Without this flag Windows ignores wShowWindow and the tool's window could appear.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(tool.c_str(), &arguments[0], nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process)) {
    DWORD error = GetLastError();
    logInfo("could not create unpack process");
    logError("Could not start %s (error %d)", tool.c_str(), static_cast<int>(error));
    // This call must not return: process is still unset here, and ownProcess below would take over
    // meaningless handles.
    failKey(ConfigKey::ErrorInternal, internal_error::kUnpackToolFailed);
  }
  OwnedProcess child = ownProcess(process);
  logInfo("waiting for unpack200 to finish");
  // The wait has no time limit, and the deletion below must stay behind it because the child reads
  // the packed file.
  WaitForSingleObject(child.process.get(), INFINITE);
  logInfo("unpack done");
  // A file that is already gone counts as deleted, so only other errors are logged.
  if (!DeleteFileA(packed.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    logInfo("could not delete packed file (error %d)", static_cast<int>(GetLastError()));
}
