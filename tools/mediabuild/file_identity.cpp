/*
 * Compares two paths by what the file system reports for them, not by their spelling: each path is
 * resolved to numbers for its volume and file, and those are compared. A path that cannot be
 * resolved makes the answer false, so a file that does not exist yet equals nothing, not even
 * itself.
 */
#include "tools/mediabuild/file_identity.h"

#ifdef _WIN32
#include <windows.h>

#include "tools/mediabuild/text_encoding.h"
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
struct Identity {
  DWORD volume = 0, high = 0, low = 0;
};

bool identityOf(const std::string& utf8, Identity& id) {
  std::u16string wide;
  std::string ignored;
  if (!utf8ToUtf16(utf8, wide, ignored)) return false;
  std::wstring path(wide.begin(), wide.end());
  // Zero access asks only for the attributes; backup semantics open folders too.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  // The handle is closed before the result is tested, so a failed query does not leave it open.
  CloseHandle(h);
  if (!ok) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}
#endif

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  Identity x, y;
  return identityOf(a, x) && identityOf(b, y) && x.volume == y.volume && x.high == y.high && x.low == y.low;
#else
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}
