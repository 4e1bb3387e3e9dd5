// The memory and start-up yardstick: a GUI program with the launcher's imports
// that does nothing else. Its peak memory is what loading those DLLs under Wine
// costs; the launcher's peak above it is the launcher's own.
#include "launcher_imports.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  loadLauncherImports();
  return 0;
}
