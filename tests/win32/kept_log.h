// The diagnostic log as the oracle of a Win32 test program: wanted from the
// start (before the first line is written), read back, removed at the end.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"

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
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
