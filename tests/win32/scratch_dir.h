// A folder of its own below the process's temporary path, removed with
// everything in it when the object goes: tests leave nothing behind.
#pragma once
#include <windows.h>

#include <stdexcept>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    wchar_t base[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, base);
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temporary path");
    // One counter for the whole program (an inline function's static).
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring candidate = std::wstring(base) + L"w32test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                               std::to_wstring(counter++);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        wide_ = candidate;
        path_ = narrow(candidate);
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a scratch folder below the temporary path");
  }
  ~ScratchDir() { removeTree(wide_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Narrow, in the file functions' code page as it was at construction.
  const std::string& path() const { return path_; }
  const std::wstring& widePath() const { return wide_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static std::string narrow(const std::wstring& text) {
    UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 1, '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
  }

  // Wide functions, so that names outside any code page go too; links are
  // removed, never followed.
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring entry = dir + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
          SetFileAttributesW(entry.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(entry.c_str());
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(entry.c_str());
        else removeTree(entry);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::wstring wide_;
  std::string path_;
};
