/*
 * Empties a directory depth first: the path is checked, widened and given a closing backslash,
 * then a recursive walk deletes what it finds. Failed deletions are not reported and do not stop
 * the walk, so a caller that must know has to look whether the path still exists.
 */
#include "base/tree_removal.h"

#include <windows.h>

#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"

namespace {

bool isDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// `prefix` ends with a backslash. Logs each step unless `quiet`.
void removeTree(const std::wstring& prefix, bool quiet) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW((prefix + L"*.*").c_str(), &data));
  if (!find) return;
  do {
    // Without this skip the walk would enter "..", climb out of the directory and delete its
    // neighbours.
    if (isDotEntry(data.cFileName)) continue;
    std::wstring entry = prefix + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!quiet) logInfo("attempting to remove %s (%d)", narrowForDisplay(entry).c_str(), 1);
      // A junction or directory link is removed itself; what it points to stays untouched.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeTree(entry + L"\\", quiet);
      // Succeeds only on an empty directory, so it must follow the recursion; one undeletable file
      // keeps every directory above it.
      RemoveDirectoryW(entry.c_str());
    } else {
      if (!quiet) logInfo("attempting to delete %s", narrowForDisplay(entry).c_str());
      DeleteFileW(entry.c_str());
    }
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace

namespace {

void emptyDirectory(const std::string& directory, bool quiet) {
  if (directory.empty() || directory[0] == '.') return;
  if (!quiet) logInfo("emptying %s", directory.c_str());
  std::wstring wide;
  if (!toWidePath(directory, wide)) return;
  if (wide.back() != L'\\') wide += L'\\';
  removeTree(wide, quiet);
}

}  // namespace

void emptyDirectory(const std::string& directory) { emptyDirectory(directory, false); }

void removeDirectoryTree(const std::string& directory) {
  emptyDirectory(directory, false);
  // The check is repeated because emptyDirectory returns nothing when it refuses a path.
  if (!directory.empty() && directory[0] != '.') RemoveDirectoryA(directory.c_str());
}

void removeDirectoryTreeQuietly(const std::string& directory) {
  emptyDirectory(directory, true);
  if (!directory.empty() && directory[0] != '.') RemoveDirectoryA(directory.c_str());
}
