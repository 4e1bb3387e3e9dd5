#include "jvmlocate/candidate_check.h"

#include <cstdio>
#include <vector>

#include "base/config_store.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/pending_files.h"
#include "base/win_handles.h"
#include "jvmlocate/pack200.h"
#include "jvmlocate/version_cache.h"
#include "jvmlocate/version_rules.h"
#include "media/pe_layout.h"
#include "media/temp_files.h"

namespace {

constexpr DWORD kVersionTimeoutMs = 60000;
constexpr int kBannerLineBytes = 100;
// The machine of the JVM libraries this build can load, which the runtime's
// java.exe shares: a process loads no library of the other bitness.
constexpr bool k64Bit = sizeof(void*) == 8;
constexpr uint16_t kOwnMachine = k64Bit ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
constexpr DWORD kHeaderBytes = 4096;

// The machine type in the executable's PE header; false when it cannot be read.
bool executableMachine(const std::string& path, uint16_t& machine) {
  KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::vector<uint8_t> head(kHeaderBytes);
  DWORD got = 0;
  if (!ReadFile(file.get(), head.data(), kHeaderBytes, &got, nullptr)) return false;
  return readPeMachine(head.data(), got, machine);
}

// The command line for " -version": the short form, or the path itself
// (quoted when it holds a blank) where no short form can be had.
std::string versionCommand(const std::string& javaExe) {
  char shortPath[PATH_BUFFER];
  DWORD n = GetShortPathNameA(javaExe.c_str(), shortPath, sizeof shortPath);
  std::string program = (n > 0 && n < sizeof shortPath) ? std::string(shortPath, n) : javaExe;
  if (n == 0 || n >= sizeof shortPath) {
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  }
  return program + " -version";
}

std::string firstLine(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::string();
  char line[kBannerLineBytes];
  std::string text = std::fgets(line, sizeof line, file) != nullptr ? std::string(line) : std::string();
  std::fclose(file);
  return text;
}

// The acceptance rule with the log line of a refused pre-release; key 130 allows them everywhere.
bool acceptVersion(const std::string& version, const std::string& minimum, const std::string& maximum,
                   bool allowPrerelease) {
  bool prereleaseAllowed = allowPrerelease || configInt(ConfigKey::AllowPrerelease) != 0;
  VersionVerdict verdict = judgeVersion(version, minimum, maximum, prereleaseAllowed);
  if (verdict == VersionVerdict::Prerelease) logInfo("beta vm not allowed");
  return verdict == VersionVerdict::Accepted;
}

}  // namespace

bool javaExeForHome(std::string& javaExe, const std::string& home) {
  javaExe = home + "\\jre\\bin\\java.exe";
  if (configInt(ConfigKey::RequireJdk) != 0) return fileExists(home + "\\lib\\tools.jar");
  if (fileExists(javaExe)) return true;
  javaExe = home + "\\bin\\java.exe";
  return true;
}

bool isOtherBitness(const std::string& javaExe) {
  uint16_t machine = 0;
  if (!executableMachine(javaExe, machine) || machine == kOwnMachine) return false;
  logInfo(k64Bit ? "not a 64-bit x86-64 executable (machine type 0x%x)"
                 : "not a 32-bit x86 executable (machine type 0x%x)",
          machine);
  return true;
}

bool checkJavaExe(std::string& javaExe, std::string& version, const std::string& minimum, const std::string& maximum,
                  Prerelease prerelease, VersionCache cache) {
  bool allowPrerelease = prerelease == Prerelease::Allowed;
  bool useCache = cache == VersionCache::Use;
  logInfo("checkJavaExe (%s, [out], %s, %s, %d)", javaExe.c_str(), minimum.c_str(), maximum.c_str(),
          allowPrerelease ? 1 : 0);
  javaExe = canonicalPath(javaExe, false);
  bool result = false;
  FILETIME lastWrite;
  if (!findFileTime(javaExe, &lastWrite)) {
    logInfo("file doesn't exist");
  } else {
    logInfo("file exists");
    version.clear();
    if (isOtherBitness(javaExe)) {
      // No candidate: its JVM library would not load. The search goes on.
    } else if (useCache && loadCachedVersion(javaExe, lastWrite, version)) {
      logInfo("got version from registry %s", version.c_str());
      result = acceptVersion(version, minimum, maximum, allowPrerelease);
    } else if (runJavaVersion(javaExe, lastWrite, version)) {
      logInfo("got version from execution %s", version.c_str());
      storeCachedVersion(javaExe, lastWrite, version);
      result = acceptVersion(version, minimum, maximum, allowPrerelease);
    } else {
      logInfo("couldn't get version");
    }
    if (result && configInt(ConfigKey::LauncherType) == 1) {
      javaExe = javaExe.substr(0, javaExe.size() - 4) + "w.exe";
      result = fileExists(javaExe);
    }
  }
  logInfo("checkJavaExe returning %d", result ? 1 : 0);
  return result;
}

bool checkJavaCandidate(std::string& javaExe, const std::string& minimum, const std::string& maximum,
                        Prerelease prerelease, VersionCache cache) {
  std::string version;
  return checkJavaExe(javaExe, version, minimum, maximum, prerelease, cache);
}

bool checkJvmDirectory(std::string& javaExe, const std::string& home, const std::string& minimum,
                       const std::string& maximum, HomeCheck check) {
  std::string directory = canonicalPath(home, false);
  unpackJre(directory);
  bool found = javaExeForHome(javaExe, directory);
  if (check == HomeCheck::AcceptUnchecked) return true;
  return found && checkJavaCandidate(javaExe, minimum, maximum, Prerelease::Allowed, VersionCache::Use);
}

bool runJavaVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version) {
  std::string command = versionCommand(javaExe);
  std::string outputName;
  KernelHandle output;
  OwnedProcess child;
  {
    // Listed from its making on: a way out of the process during the check
    // ends the child and deletes the file, which is outside the run directory.
    PendingFilesLock listing;
    outputName = newTempFileName();
    listPendingFile(outputName, nullptr);
    // Shared for deletion too: a console host that inherited the handle may
    // outlive the child, and the file must still go.
    KernelHandle created(CreateFileA(outputName.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    HANDLE inheritable = nullptr;
    if (created && DuplicateHandle(GetCurrentProcess(), created.get(), GetCurrentProcess(), &inheritable, 0, TRUE,
                                   DUPLICATE_SAME_ACCESS))
      output.reset(inheritable);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdError = output.get();
    PROCESS_INFORMATION process;
    // No console of its own: the banner goes to the file, and a console host
    // would outlive the child in the run directory and keep it from removal.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &process)) {
      logInfo("Could not create process %s > %s (error %d)", command.c_str(), outputName.c_str(),
              static_cast<int>(GetLastError()));
      output.reset();
      DeleteFileA(outputName.c_str());
      unlistPendingFile(outputName);
      return false;
    }
    child = ownProcess(process);
    listPendingFile(outputName, child.process.get());
  }
  WaitForSingleObject(child.process.get(), kVersionTimeoutMs);
  // After a way out has removed the file, this waits for the process's end.
  PendingFilesLock reading;
  DWORD exitCode = 0;
  GetExitCodeProcess(child.process.get(), &exitCode);
  logInfo("Exit Code %d", static_cast<int>(exitCode));
  if (exitCode == STILL_ACTIVE) {
    logInfo("Terminating process");
    TerminateProcess(child.process.get(), 1);
  } else if (exitCode != 0) {
    storeCachedVersion(javaExe, lastWrite, "1.0.0");
  }
  output.reset();
  bool result = false;
  if (exitCode == 0) {
    std::string line = firstLine(outputName);
    if (versionFromBannerLine(line, version)) {
      logInfo("Java version: %s", version.c_str());
      result = true;
    }
  }
  DeleteFileA(outputName.c_str());
  unlistPendingFile(outputName);
  return result;
}
