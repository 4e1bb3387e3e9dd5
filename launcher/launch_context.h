// Process-wide launcher state. Written on the main thread before any worker
// thread starts and only read afterwards, except the flags marked volatile.
#pragma once
#include <windows.h>

#include <string>

struct LaunchContext {
  bool quietMode = false;
  bool languageRestart = false;
  bool manualJvmSelection = false;
  bool integrityCheck = true;
  bool createLog = false;
  bool errorBoxes = true;
  std::string productCaption;
  HINSTANCE instance = nullptr;
  HWND dialogWindow = nullptr;
  // This run's directory; empty while none exists, so an early exit removes nothing.
  std::string tempDir;
  volatile bool jreIncluded = false;
  int progressBase = 0;
};

extern LaunchContext gLaunch;
