#include "base/tree_removal.h"

#include <windows.h>

#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"

namespace {

bool isDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// `prefix` ends with a backslash.
void removeTree(const std::wstring& prefix) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW((prefix + L"*.*").c_str(), &data));
  if (!find) return;
  do {
    if (isDotEntry(data.cFileName)) continue;
    std::wstring entry = prefix + data.cFileName;
    std::string shown = narrowForDisplay(entry);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      logInfo("attempting to remove %s (%d)", shown.c_str(), 1);
      // A junction or directory link is removed itself; what it points to stays untouched.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeTree(entry + L"\\");
      RemoveDirectoryW(entry.c_str());
    } else {
      logInfo("attempting to delete %s", shown.c_str());
      DeleteFileW(entry.c_str());
    }
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace

void emptyDirectory(const std::string& directory) {
  if (directory.empty() || directory[0] == '.') return;
  logInfo("emptying %s", directory.c_str());
  std::wstring wide;
  if (!toWidePath(directory, wide)) return;
  if (wide.back() != L'\\') wide += L'\\';
  removeTree(wide);
}

void removeDirectoryTree(const std::string& directory) {
  emptyDirectory(directory);
  if (!directory.empty() && directory[0] != '.') RemoveDirectoryA(directory.c_str());
}
