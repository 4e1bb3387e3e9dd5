// The launcher's DLL imports, and nothing of its work: the yardstick and the
// extraction floor include this so that the loader maps and initialises the
// same DLLs for them as for the launcher (under Wine comctl32 alone costs about
// 0.2 s of start-up). The launcher resolves all but kernel32 and msvcrt at
// their first call; these load every one of them with the image, as the
// launcher did before. run.sh compares the DLLs that the three import.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

// Taking a function's address is enough for the linker to import its DLL;
// storing it in a volatile keeps the compiler from dropping the reference.
inline void* volatile gImportSink;

inline void loadLauncherImports() {
  gImportSink = reinterpret_cast<void*>(&MessageBoxA);    // USER32
  gImportSink = reinterpret_cast<void*>(&RegOpenKeyExA);  // ADVAPI32
  gImportSink = reinterpret_cast<void*>(&ShellExecuteA);  // SHELL32
  gImportSink = reinterpret_cast<void*>(&GetOpenFileNameA);  // COMDLG32
  InitCommonControls();                                   // COMCTL32, called as the launcher does
  // KERNEL32 and msvcrt come with the C runtime.
}
