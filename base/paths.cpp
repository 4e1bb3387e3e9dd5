/*
 * Turns path text into full, comparable paths and answers simple questions about files. Relative
 * paths are joined to a folder by resolvePath, and canonicalPath builds on it with the system's
 * full form and optional lower case. Case folding and backslash collapsing go through UTF-16 and
 * back with toWidePath and toNarrowPath, leaving the path as it was if either conversion fails.
 * The executable's path, its folder and the choice of long-path function are worked out on first
 * use and kept for the process.
 */
#include "base/paths.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "base/path_rules.h"
#include "base/text_list.h"
#include "base/win_handles.h"

namespace {

// Leaves room for the terminator in a PATH_BUFFER array, and keeps the text within the length that
// toWidePath accepts.
std::string cut(std::string text) {
  if (text.size() > PATH_BUFFER - 1) text.resize(PATH_BUFFER - 1);
  return text;
}

bool isNtFamily() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = 148;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Accepts the narrow form of an executable path only when it needed no
// default character and still ends in ".exe".
bool acceptExecutableForm(const std::wstring& wide, std::string& out) {
  std::string narrow;
  if (!toNarrowPath(wide, narrow)) return false;
  if (narrow.size() <= 3 || _stricmp(narrow.c_str() + narrow.size() - 4, ".exe") != 0) return false;
  out = narrow;
  return true;
}

// Gives an empty string when the call fails or the result does not fit. With cutAtFilePart the
// text ends after the last backslash: "C:\App\run.exe" gives "C:\App\", whereas a path already
// ending in a backslash has no file part and stays whole.
std::string fullPathName(const std::string& path, bool cutAtFilePart) {
  char buffer[PATH_BUFFER];
  char* filePart = nullptr;
  DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, &filePart);
  if (n == 0 || n >= sizeof buffer) return std::string();
  if (cutAtFilePart && filePart) *filePart = '\0';
  return buffer;
}

using LongPathFunction = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
DWORD WINAPI bindLongPath(LPCSTR path, LPSTR out, DWORD size);
// Starts at the binder, which replaces this pointer on its first call, so later calls go straight
// to the chosen function.
LongPathFunction gLongPath = bindLongPath;

DWORD WINAPI shellLongPathStdcall(LPCSTR path, LPSTR out, DWORD size) { return shellLongPath(path, out, size); }

DWORD WINAPI bindLongPath(LPCSTR path, LPSTR out, DWORD size) {
  auto system = reinterpret_cast<LongPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32"), "GetLongPathNameA")));
  if (system) {
    DWORD n = system(path, out, size);
    // Another failure, such as a missing file, still shows that the function is implemented, so it
    // is bound and its 0 returned. Only ERROR_CALL_NOT_IMPLEMENTED leads on to the shell version.
    if (n != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
      gLongPath = system;
      return n;
    }
  }
  gLongPath = shellLongPathStdcall;
  return shellLongPath(path, out, size);
}

}  // namespace

UINT fileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool toWidePath(const std::string& text, std::wstring& out) {
  if (text.size() > PATH_BUFFER - 1) return false;
  wchar_t buffer[PATH_BUFFER];
  int n = MultiByteToWideChar(fileApiCodePage(), 0, text.c_str(), -1, buffer, PATH_BUFFER);
  if (n <= 0) return false;
  out.assign(buffer, n - 1);
  return true;
}

bool toNarrowPath(const std::wstring& text, std::string& out) {
  if (text.size() > PATH_BUFFER - 1) return false;
  UINT cp = fileApiCodePage();
  UINT actual = cp == CP_ACP ? GetACP() : cp == CP_OEMCP ? GetOEMCP() : cp;
  char buffer[PATH_BUFFER];
  BOOL usedDefault = FALSE;
  // WideCharToMultiByte rejects a default character and its flag for UTF-8 and UTF-7, so both
  // pointers must be null there. The symbolic CP_ACP or CP_OEMCP is first turned into the real
  // number to detect this.
  bool utf = actual == CP_UTF8 || actual == CP_UTF7;
  int n = WideCharToMultiByte(cp, 0, text.c_str(), -1, buffer, sizeof buffer, utf ? nullptr : "?",
                              utf ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) return false;
  out.assign(buffer, n - 1);
  return true;
}

std::string narrowForDisplay(const std::wstring& text) {
  UINT cp = fileApiCodePage();
  int n = WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

const std::string& getExecutablePath() {
  static std::string cache;
  static bool filled = false;
  if (filled) return cache;
  HMODULE kernel = LoadLibraryA("Kernel32.DLL");
  using LongW = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
  auto longW = kernel ? reinterpret_cast<LongW>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLongPathNameW")))
                      : nullptr;
  bool done = false;
  // Tries the long wide form first, then its 8.3 form, which is more likely to fit the code page,
  // and last the narrow functions, whose result is taken without the checks of
  // acceptExecutableForm.
  if (isNtFamily() && longW) {
    std::vector<wchar_t> module(PATH_BUFFER), longForm(PATH_BUFFER);
    DWORD n = GetModuleFileNameW(nullptr, module.data(), PATH_BUFFER);
    if (n >= PATH_BUFFER) n = PATH_BUFFER - 1;
    module[n] = L'\0';
    DWORD m = longW(module.data(), longForm.data(), PATH_BUFFER);
    std::wstring longPath = (m == 0 || m >= PATH_BUFFER) ? std::wstring(module.data()) : std::wstring(longForm.data());
    done = acceptExecutableForm(longPath, cache);
    if (!done) {
      std::vector<wchar_t> shortForm(PATH_BUFFER);
      DWORD s = GetShortPathNameW(longPath.c_str(), shortForm.data(), PATH_BUFFER);
      if (s > 0 && s < PATH_BUFFER) done = acceptExecutableForm(shortForm.data(), cache);
    }
    if (!done) {
      char narrow[PATH_BUFFER], shortNarrow[PATH_BUFFER];
      DWORD a = GetModuleFileNameA(nullptr, narrow, sizeof narrow);
      if (a >= sizeof narrow) a = sizeof narrow - 1;
      narrow[a] = '\0';
      DWORD s = GetShortPathNameA(narrow, shortNarrow, sizeof shortNarrow);
      cache = (s > 0 && s < sizeof shortNarrow) ? shortNarrow : narrow;
      done = true;
    }
  }
  if (!done) {
    char narrow[PATH_BUFFER];
    DWORD a = GetModuleFileNameA(nullptr, narrow, sizeof narrow);
    if (a >= sizeof narrow) a = sizeof narrow - 1;
    narrow[a] = '\0';
    cache = narrow;
  }
  collapseBackslashes(cache);
  filled = true;
  return cache;
}

// A relative path is appended to a folder that ends in a backslash: with base "C:\App\run.exe",
// "lib\a.jar" becomes "C:\App\lib\a.jar". Any "." or ".." in it stays until canonicalPath makes
// the path full. If the folder cannot be determined, the path comes back still relative.
std::string resolvePath(const std::string& path, const char* base) {
  std::string out;
  if (isRelativePath(path)) {
    if (base == nullptr) {
      static std::string executableDirectory;
      static bool filled = false;
      if (!filled) {
        executableDirectory = fullPathName(getExecutablePath(), true);
        filled = true;
      }
      out = executableDirectory;
    } else {
      out = fullPathName(base, true);
    }
  }
  out += path;
  // Must precede the collapse, which leaves a text longer than PATH_BUFFER - 1 untouched.
  out = cut(out);
  collapseBackslashes(out);
  return out;
}

std::string canonicalPath(const std::string& path, bool keepCase) {
  std::string resolved = resolvePath(path);
  std::string out = fullPathName(resolved, false);
  // A path the system cannot make full (beyond MAX_PATH for the narrow
  // functions) stays as resolved: an empty result would name the current
  // drive's root instead.
  if (out.empty()) out = resolved;
  if (!keepCase) lowerCasePath(out);
  collapseBackslashes(out);
  return out;
}

std::string resolvePathList(const std::string& list) {
  std::string out;
  // Only the input is cut. The joined result can be longer than PATH_BUFFER - 1, since each
  // relative element gains a folder.
  for (const std::string& element : splitList(cut(list), ';')) {
    if (!out.empty()) out += ';';
    out += resolvePath(element);
  }
  return out;
}

bool isRelativePath(const std::string& path) { return isRelativePathText(path); }

std::string currentDirectory() {
  char buffer[PATH_BUFFER];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

bool fileExists(const std::string& path) {
  // FindFirstFileA cannot open a drive root, so one is reported as existing without asking the
  // system, whether or not the drive is there.
  if (path.size() >= 2 && isDriveRootText(path)) return true;
  return findFileTime(path, nullptr);
}

// Reports the first match only, which may be a directory; wildcards are honoured, also when called
// through fileExists. Without a match `lastWrite` is left untouched.
bool findFileTime(const std::string& pattern, FILETIME* lastWrite) {
  WIN32_FIND_DATAA data;
  FindHandle find(FindFirstFileA(pattern.c_str(), &data));
  if (!find) return false;
  if (lastWrite) *lastWrite = data.ftLastWriteTime;
  return true;
}

DWORD resolveLongPath(const char* path, char* out, DWORD size) { return gLongPath(path, out, size); }

// Gets the long form by letting the shell parse the path into an item list and reading the path
// back from it. Returns the length without the terminator, the size needed including it when `out`
// is too small, or 0 on failure.
DWORD shellLongPath(const char* path, char* out, DWORD size) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
  char full[260];
  char* filePart = nullptr;
  DWORD n = GetFullPathNameA(path, sizeof full, full, &filePart);
  if (n == 0) return 0;
  if (n >= sizeof full) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || desktop == nullptr) return 0;
  DWORD result = 0;
  wchar_t wide[260];
  if (MultiByteToWideChar(fileApiCodePage(), 0, full, -1, wide, 260) == 0) {
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_BUFFER_OVERFLOW);
    desktop->Release();
    return 0;
  }
  LPITEMIDLIST items = nullptr;
  HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, wide, nullptr, &items, nullptr);
  if (FAILED(hr)) {
    // Unwraps a Win32 error from the HRESULT so that callers read an ordinary last error:
    // 0x80070002 becomes 2.
    SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_INVALID_DATA);
    desktop->Release();
    return 0;
  }
  if (!SHGetPathFromIDListA(items, full)) {
    if (full[0] != '\0') SetLastError(ERROR_INVALID_DATA);
  } else {
    DWORD length = static_cast<DWORD>(std::strlen(full));
    if (size < length + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      result = length + 1;
    } else {
      lstrcpynA(out, full, static_cast<int>(size));
      result = length;
    }
  }
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    // The item list belongs to this function and must go back to the shell's allocator, whether or
    // not a path was read from it.
    allocator->Free(items);
    allocator->Release();
  }
  desktop->Release();
  return result;
}

void lowerCasePath(std::string& path) {
  std::wstring wide;
  if (!toWidePath(path, wide)) return;
  // The C runtime's _wcslwr folds only A to Z in its default locale; the system's
  // own table folds every letter, so paths differing in the case of an accented
  // letter still compare equal.
  if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  std::string narrow;
  if (toNarrowPath(wide, narrow)) path = narrow;
}

// Works on UTF-16 because in double-byte code pages such as 932 the second byte of a character can
// equal a backslash; merging bytes would damage such names.
void collapseBackslashes(std::string& path) {
  std::wstring wide;
  if (!toWidePath(path, wide)) return;
  collapseBackslashUnits(wide);
  std::string narrow;
  if (toNarrowPath(wide, narrow)) path = narrow;
}

std::vector<std::string> listFilesByExtension(const std::string& directory, const std::string& extension) {
  std::vector<std::string> names;
  std::string pattern = directory + "\\*";
  if (extension.empty() || extension[0] != '.') pattern += ".";
  pattern += extension;
  WIN32_FIND_DATAA data;
  FindHandle find(FindFirstFileA(pattern.c_str(), &data));
  if (!find) return names;
  do {
    // The pattern also matches through the 8.3 name: "*.jar" finds q.jarx,
    // whose short name ends in ".JAR". Only the long name counts.
    if (nameHasExtension(data.cFileName, extension)) names.emplace_back(data.cFileName);
  } while (FindNextFileA(find.get(), &data));
  return names;
}
