// Helpers of the Win32 test programs only; the files and the scratch directory
// that native tests share are in tests/support/test_files.h.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/log.h"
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
