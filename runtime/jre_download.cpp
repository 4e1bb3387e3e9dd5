#include "runtime/jre_download.h"

#include <cstdlib>

#include "base/log.h"

volatile bool downloadOffered = false;

// Interim: the download arrives next; a run that needs it ends as a run
// without a runtime.
DWORD WINAPI downloadJreThread(LPVOID) {
  logError("The download is not available yet");
  std::exit(83);
}

void downloadJre(HWND, const std::string&) {
  logError("The download is not available yet");
  std::exit(83);
}
