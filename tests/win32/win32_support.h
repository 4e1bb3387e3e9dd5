// Helpers of the Win32 test programs only; the files and the scratch directory
// that native tests share are in tests/support/test_files.h.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/scope_exit.h"
#include "tests/support/test_files.h"

// The diagnostic log as the oracle of a Win32 test program: wanted from the
// start (before the first line is written), read back, removed at the end.
class KeptLog : public ::testing::Environment {
 public:
  void SetUp() override { SetEnvironmentVariableA("RUNDLE_LOG", "yes"); }
  void TearDown() override {
    if (const char* path = logFilePath()) DeleteFileA(path);
  }
};

// The whole log as written (CR LF line ends); "" before the first line.
inline std::string logText() {
  const char* path = logFilePath();
  return path ? readFile(path) : std::string();
}

// Sets (a value) or removes (nullptr) an environment variable of this process
// until the returned guard goes; then the old value, or its absence, is back.
[[nodiscard]] inline auto scopedVariable(const wchar_t* name, const wchar_t* value) {
  std::wstring old;
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  const bool had = size > 0;
  if (had) {
    old.resize(size);
    old.resize(GetEnvironmentVariableW(name, &old[0], size));
  }
  SetEnvironmentVariableW(name, value);
  return onScopeExit([name = std::wstring(name), old, had] {
    SetEnvironmentVariableW(name.c_str(), had ? old.c_str() : nullptr);
  });
}

// The same for narrow names and values, taken in the ANSI code page.
[[nodiscard]] inline auto scopedVariable(const char* name, const char* value) {
  auto widen = [](const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
  };
  const std::wstring wideName = widen(name);
  const std::wstring wideValue = value ? widen(value) : std::wstring();
  return scopedVariable(wideName.c_str(), value ? wideValue.c_str() : nullptr);
}

// Standard error (the Win32 handle and the C runtime's descriptor 2) goes to
// a file while it lives; the old one comes back afterwards.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& file) : file_(file) {
    std::fflush(stderr);
    oldHandle_ = GetStdHandle(STD_ERROR_HANDLE);
    oldFd_ = _dup(2);
    // Binary: the bytes on file are exactly those the code wrote.
    int fd = _open(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    if (fd < 0 || _dup2(fd, 2) != 0) ADD_FAILURE() << "cannot redirect standard error to " << file;
    if (fd >= 0) _close(fd);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  }
  ~StderrCapture() { restore(); }

  // Puts the old standard error back and returns what was written.
  std::string finish() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    if (oldFd_ == -2) return;
    std::fflush(stderr);
    if (oldFd_ >= 0) {
      _dup2(oldFd_, 2);
      _close(oldFd_);
    }
    SetStdHandle(STD_ERROR_HANDLE, oldHandle_);
    oldFd_ = -2;
  }
  std::string file_;
  HANDLE oldHandle_ = nullptr;
  int oldFd_ = -1;
};
