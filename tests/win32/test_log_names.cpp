// Two launchers started in the same instant can be handed the same log name by
// the C runtime: its _tempnam checks that a name is free, not that it stays free.
// This program replaces _tempnam (the import that the log calls) with one that
// first hands out the name of a log another run is writing, as the runtime does
// in that race, then a free one.
#include "base/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_files.h"

namespace {

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

int gNamesGiven = 0;

extern "C" char* __cdecl racingTempnam(const char*, const char* prefix) {
  std::string name = scratch().file(std::string(prefix) + (gNamesGiven++ == 0 ? "taken" : "free"));
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

}  // namespace

// The log's call goes through the import's pointer; this definition takes its place.
// (i686 symbols carry a leading underscore, x86-64 ones do not.)
#ifdef _WIN64
#define TEMPNAM_IMPORT "__imp__tempnam"
#else
#define TEMPNAM_IMPORT "__imp___tempnam"
#endif
extern "C" char* (__cdecl* racingTempnamImport)(const char*, const char*) __asm__(TEMPNAM_IMPORT);
char* (__cdecl* racingTempnamImport)(const char*, const char*) = racingTempnam;

TEST(LogNames, ANameThatIsTakenMeanwhileIsNotWrittenOver) {
  const std::string taken = scratch().file("vlkt_nlog_taken");
  const std::string other = "Started executable C:\\other\\setup.exe at Fri Dec 18 12:00:00 2026\r\n\r\nits line\r\n";
  writeFile(taken, other);
  logInfo("first line");
  EXPECT_EQ(readFile(taken), other) << "the other run's log was written over";
  EXPECT_EQ(gNamesGiven, 2);
  const char* path = logFilePath();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), scratch().file("vlkt_nlog_free"));
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("Started executable ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\r\nfirst line\r\n"), std::string::npos) << text;
}
