// The launch sequence: verify, extract, prepare PATH, find a runtime, start the JVM.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/extraction.h"

// Returns 0 after the JVM launch has returned; every failure ends the process.
DWORD WINAPI runLaunchSequence(LPVOID dialog);
// Language-restart mode: the restarted process runs inside the directory that
// the first run extracted, its current directory, which becomes gLaunch.tempDir.
void adoptCurrentDirectory();
// Puts the native-library directories of key 10004 in front of PATH.
void setNativeLibraryPath();

// The steps below are the sequence's own; each is callable alone.

// Tells why the included files could not be extracted: the disk-full text for
// a failed write, else the damaged-file text; in quiet mode through showErrorW
// (with the log's path), else in a box over `dialog`. Returns once it is read.
void reportExtractionFailure(HWND dialog, ExtractResult result);
// Sets jreIncluded: a runtime archive (jre.tar.gz in the current directory) or,
// after a language restart, the runtime that the first run extracted there
// ("jre"); "-manual" refuses it.
void detectIncludedRuntime();
// The included files to restore with the runtime's unpack200: those among the
// first `count` names that end in ".pack", in their order.
// {"a.jar", "lib\\b.pack", "c.pack.gz"}, 3 -> {"lib\\b.pack"}
std::vector<std::string> packedPayloadFiles(const std::vector<std::string>& names, int64_t count);
