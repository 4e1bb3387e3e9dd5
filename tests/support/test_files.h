// Whole files and a scratch directory for the C++ tests, native and Win32 alike.
// Narrow paths go through the C runtime as the file functions take them (on
// Windows: the file functions' code page); a failure throws, so that a test
// that cannot set up its files fails instead of testing something else.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include "base/win_handles.h"
#else
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_files {

template <typename Path>
std::string readWhole(const Path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool writeWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace test_files

// The file's bytes exactly as stored.
inline std::string readFile(const std::string& path) { return test_files::readWhole(path, path); }
#ifdef _WIN32
// The same by a wide path, for names outside the code page (libstdc++ opens
// them with _wfopen).
inline std::string readFile(const std::wstring& path) { return test_files::readWhole(path.c_str(), "a wide path"); }
#endif

// Replaces the file with `bytes`. Missing folders above it are created (native
// only: a Win32 test makes its folders itself, in the code page it means).
inline void writeFile(const std::string& path, const std::string& bytes) {
  if (test_files::writeWhole(path, bytes)) return;
#ifndef _WIN32
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty() && std::filesystem::create_directories(parent, ignored) &&
      test_files::writeWhole(path, bytes))
    return;
#endif
  throw std::runtime_error("cannot write " + path);
}

// A file or folder of that name is there (a link counts when it leads to one).
inline bool pathExists(const std::string& path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status;
  return stat(path.c_str(), &status) == 0;
#endif
}

// A fresh folder of its own below the temporary path, removed with everything
// in it when the object goes: tests leave nothing behind. Its name is unique
// per process and object, so tests may run in parallel.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Windows: narrow, in the file functions' code page as it was at construction.
  const std::string& path() const { return path_; }
  // `name` inside the folder, joined with the platform's separator.
  std::string file(const std::string& name) const { return path_ + kSeparator + name; }
  std::string operator/(const std::string& name) const { return file(name); }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> list() const;
#ifdef _WIN32
  const std::wstring& widePath() const { return wide_; }
#endif

 private:
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
  static std::string narrow(const std::wstring& text);
  static void removeTree(const std::wstring& dir);
  std::wstring wide_;
#else
  static constexpr char kSeparator = '/';
#endif
  std::string path_;
};

#ifdef _WIN32

inline ScratchDir::ScratchDir() {
  wchar_t base[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, base);
  if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temporary path");
  // One counter for the whole program (an inline function's static).
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring candidate =
        std::wstring(base) + L"w32test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter++);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      wide_ = candidate;
      path_ = narrow(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a scratch folder below the temporary path");
}

inline ScratchDir::~ScratchDir() { removeTree(wide_); }

inline std::vector<std::string> ScratchDir::list() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  FindHandle find(FindFirstFileA(file("*").c_str(), &data));
  if (find) {
    do {
      std::string name = data.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find.get(), &data));
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ScratchDir::narrow(const std::wstring& text) {
  UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Wide functions, so that names outside any code page go too; links are
// removed, never followed.
inline void ScratchDir::removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  {
    FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &data));
    if (find) {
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
      } while (FindNextFileW(find.get(), &data));
    }
  }
  RemoveDirectoryW(dir.c_str());
}

#else

inline ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cxxtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder: mkdtemp failed");
  path_ = pattern;
}

// Links are removed, never followed.
inline ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

inline std::vector<std::string> ScratchDir::list() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#endif
