// The launch sequence: verify, extract, prepare PATH, find a runtime, start the JVM.
#pragma once
#include <windows.h>

// Returns 0 after the JVM launch has returned; every failure ends the process.
DWORD WINAPI runLaunchSequence(LPVOID dialog);
// Language-restart mode: the restarted process runs inside the directory that
// the first run extracted, its current directory, which becomes gLaunch.tempDir.
void adoptCurrentDirectory();
// Puts the native-library directories of key 10004 in front of PATH.
void setNativeLibraryPath();
