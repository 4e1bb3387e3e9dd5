/*
 * Wraps the C and Win32 file calls so that callers pass UTF-8 paths on either platform: on Windows
 * a path is converted to UTF-16 for the wide functions, elsewhere its bytes go through as they
 * are. Failures of opening, seeking and replacing come back as a null or false result, while a
 * failed removal is not reported. The path helpers at the end work on the text alone and never
 * touch the disk.
 */
#include "tools/mediabuild/file_io.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "tools/mediabuild/text_encoding.h"
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::wstring widePath(const std::string& utf8) {
  std::u16string wide;
  std::string ignored;
  utf8ToUtf16(utf8, wide, ignored);
  return std::wstring(wide.begin(), wide.end());
}
#endif

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(widePath(path).c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool openInputFile(const std::string& path, FileHandle& file, int64_t& size, std::string& error) {
  file.reset(openFile(path, "rb"));
  if (!file) {
    error = path + ": cannot open (" + errorText(errno) + ")";
    return false;
  }
#ifdef _WIN32
  struct _stati64 st;
  bool statOk = _fstati64(_fileno(file.get()), &st) == 0;
#else
  struct stat st;
  bool statOk = fstat(fileno(file.get()), &st) == 0;
#endif
  // On POSIX a directory can be opened for reading, so this test is what turns it away. The handle
  // is dropped first, so the caller gets an open file only together with true.
  if (!statOk || (st.st_mode & S_IFMT) != S_IFREG) {
    file.reset();
    error = path + ": not a regular file";
    return false;
  }
  size = static_cast<int64_t>(st.st_size);
  return true;
}

bool seekFile(std::FILE* f, int64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, offset, SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
#ifdef _WIN32
  if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  error = to + ": cannot replace (Windows error " + std::to_string(GetLastError()) + ")";
  return false;
#else
  // rename puts the new file in place of an existing one in a single step, but it fails across
  // file systems, so `from` has to lie on the same one as `to`.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = to + ": cannot replace (" + errorText(errno) + ")";
  return false;
#endif
}

void removeFile(const std::string& path) {
#ifdef _WIN32
  _wremove(widePath(path).c_str());
#else
  std::remove(path.c_str());
#endif
}

int currentProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

std::string errorText(int err) { return std::strerror(err); }

std::string directoryOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    // A separator at index 0 is kept: "/cfg.json" gives "/", because an empty result would mean
    // the current directory.
    if (isSeparator(path[i - 1])) return i == 1 ? path.substr(0, 1) : path.substr(0, i - 1);
  }
  return std::string();
}

std::string resolveRelative(const std::string& baseDir, const std::string& path) {
  std::string p = path;
#ifdef _WIN32
  bool absolute = (!p.empty() && isSeparator(p[0])) || (p.size() >= 2 && p[1] == ':');
#else
  for (char& c : p)
    if (c == '\\') c = '/';
  bool absolute = !p.empty() && p[0] == '/';
#endif
  if (absolute || baseDir.empty()) return p;
  if (isSeparator(baseDir.back())) return baseDir + p;
  return baseDir + "/" + p;
}
