// Process-wide launcher state. Written on the main thread before any worker
// thread starts and only read afterwards, except the flags marked volatile.
// No Windows header: the two window handles are the types that <windows.h>
// declares for HINSTANCE and HWND.
#pragma once
#include <cstdint>
#include <string>

struct HINSTANCE__;
struct HWND__;

// Where the payload's parts lie in the media file (32-bit file positions): the
// included files begin at filesOffset, which the table reader returns, and end
// at unextractedOffset, which the extraction records (on the launch sequence's
// thread, which also reads it); the Java side's data follows.
struct PayloadPositions {
  uint32_t filesOffset = 0;
  uint32_t unextractedOffset = 0;
};

struct LaunchContext {
  bool quietMode = false;
  bool languageRestart = false;
  bool manualJvmSelection = false;
  bool integrityCheck = true;
  bool createLog = false;
  bool errorBoxes = true;
  std::string productCaption;
  HINSTANCE__* instance = nullptr;
  HWND__* dialogWindow = nullptr;
  // This run's directory; empty while none exists, so an early exit removes nothing.
  std::string tempDir;
  // The base temporary path below which tempDir was made: the exit removes
  // tempDir only when it has the shape of a run directory there.
  std::string tempBase;
  PayloadPositions payload;
  volatile bool jreIncluded = false;
  int progressBase = 0;
};

extern LaunchContext gLaunch;
