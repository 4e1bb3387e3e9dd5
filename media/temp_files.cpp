#include "media/temp_files.h"

#include <windows.h>

#include <direct.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/environment.h"
#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/path_rules.h"
#include "base/paths.h"

namespace {

constexpr int kTempDirAttempts = 10;
constexpr size_t kTempFileNameDirectoryLimit = MAX_PATH - 14;

std::string windowsDirectory() {
  char buffer[PATH_BUFFER];
  UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
  return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

}  // namespace

std::string baseTempPath() {
  char buffer[PATH_BUFFER];
  DWORD length = GetTempPathA(sizeof buffer, buffer);
  DWORD error = GetLastError();
  logInfo("GetTempPath returned %d (last error %d)", static_cast<int>(length), static_cast<int>(error));
  // A path that does not fit leaves the buffer undefined: treat it as none.
  std::string out = (length > 0 && length < sizeof buffer) ? std::string(buffer, length) : std::string();

  if (out.empty()) {
    // Each value only when it fits in what is left of the path buffer.
    for (const char* name : {"HOMEDRIVE", "HOMEPATH"}) {
      std::string value = environmentValue(name);
      if (out.size() + value.size() < PATH_BUFFER) out += value;
    }
    logInfo("No temp dir defined. Using home %s", out.c_str());
  } else {
    // Usually exists already; created for a TMP that names a missing folder.
    int made = _mkdir(out.c_str());
    logInfo("make dir returned %d", made);
  }

  // A character the ANSI code page cannot hold comes back as "?"; such a path is
  // useless to the narrow file functions. A failed lookup keeps the path as it is.
  char longForm[PATH_BUFFER];
  DWORD n = resolveLongPath(out.c_str(), longForm, sizeof longForm);
  std::string candidate = (n > 0 && n < sizeof longForm) ? std::string(longForm, n) : out;
  if (candidate.find('?') == std::string::npos) return candidate;

  std::string windows = windowsDirectory();
  const std::string fallbacks[] = {windows + "\\temp", "c:\\temp", "c:\\tmp", windows};
  for (const std::string& directory : fallbacks) {
    if (isWritableDirectory(directory)) return directory;
  }
  if (isWritableDirectory("c:\\")) {
    _mkdir("c:\\tmp");
    if (isWritableDirectory("c:\\tmp")) return "c:\\tmp";
  }
  logError("no writable temporary directory: neither %s nor the fallbacks", out.c_str());
  failKey(ConfigKey::ErrorNoTempDirectory);
}

bool isWritableDirectory(const std::string& path) {
  std::string test = path + "\\rndl_w_testdir";
  _rmdir(test.c_str());  // left over from an earlier run
  if (_mkdir(test.c_str()) != 0) return false;
  bool exists = fileExists(test);
  _rmdir(test.c_str());
  return exists;
}

std::string newTempFileName(std::string* baseUsed) {
  std::string base = baseTempPath();
  if (baseUsed != nullptr) *baseUsed = base;
  logInfo("tempPath is %s", base.c_str());
  // GetTempFileNameA writes at most MAX_PATH characters and takes a directory
  // of at most MAX_PATH - 14; Wine's crashes on a longer one instead of failing.
  char name[PATH_BUFFER];
  std::string out;
  bool fits = base.size() <= kTempFileNameDirectoryLimit;
  if (fits && GetTempFileNameA(base.c_str(), "rndl", 0, name) != 0) {
    out = name;
  } else {
    DWORD error = fits ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    logInfo("GetTempFileName failed (last error %d)", static_cast<int>(error));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    out = base + "rndl" + std::to_string(std::rand());
  }
  logInfo("tempFile is %s", out.c_str());
  return out;
}

std::string processFileName(unsigned long processId) {
  return baseTempPath() + "rndl_p" + std::to_string(static_cast<int>(processId)) + ".tmp";
}

void createTempDir() {
  for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
    std::string name = newTempFileName(&gLaunch.tempBase);
    gLaunch.tempDir = name + "_dir" + std::to_string(static_cast<int>(std::time(nullptr)));
    if (gLaunch.tempDir.size() > PATH_BUFFER - 1) gLaunch.tempDir.resize(PATH_BUFFER - 1);
    logInfo("Temp dir: %s", gLaunch.tempDir.c_str());
    if (CreateDirectoryA(gLaunch.tempDir.c_str(), nullptr)) return;
    logInfo("Could not create dir (%d)", static_cast<int>(GetLastError()));
    // The empty file GetTempFileNameA made for this attempt names nothing now.
    std::string marker = runMarkerFile(gLaunch.tempDir, gLaunch.tempBase);
    if (!marker.empty()) DeleteFileA(marker.c_str());
  }
  // Emptied first so that the exit does not try to remove a directory that is not ours.
  gLaunch.tempDir.clear();
  logError("Could not create a temporary directory in %d attempts", kTempDirAttempts);
  failKey(ConfigKey::ErrorInternal, internal_error::kNoTempDir);
}
