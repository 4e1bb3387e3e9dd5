#include "runtime/jre_archive.h"

#include <cstdlib>

#include "base/log.h"

// Interim: the archive reader arrives next; a run that needs it ends as a run
// without a runtime.
void extractJreArchive(HWND__*) {
  logError("The runtime archive cannot be unpacked yet");
  std::exit(83);
}

void loadExtractedJre() {
  logError("The runtime archive cannot be unpacked yet");
  std::exit(83);
}
