// The diagnostic log under concurrent writers, and its kept/deleted rule.
#include "base/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct WriterArgs {
  int thread;
  int lines;
};

DWORD WINAPI writer(LPVOID parameter) {
  auto* args = static_cast<WriterArgs*>(parameter);
  std::string filler(200, static_cast<char>('a' + args->thread));
  for (int i = 0; i < args->lines; ++i) {
    if (i % 2) logInfo("thread %d line %d %s", args->thread, i, filler.c_str());
    else logError("thread %d line %d %s", args->thread, i, filler.c_str());
  }
  return 0;
}

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Log, ConcurrentWritersKeepEveryLineWhole) {
  constexpr int kThreads = 8, kLines = 150;
  WriterArgs args[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    args[t] = {t, kLines};
    threads[t] = CreateThread(nullptr, 0, writer, &args[t], 0, nullptr);
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, 60000);
  for (HANDLE h : threads) CloseHandle(h);

  const char* path = logFilePath();
  ASSERT_NE(path, nullptr);
  std::string text = readAll(path);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Started executable ", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line, "\r") << "the header is followed by an empty line";
  const std::regex pattern("(ERROR: )?thread ([0-9]) line ([0-9]+) ([a-h]{200})\r");
  std::set<std::pair<int, int>> seen;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
    int thread = std::stoi(m[2]), index = std::stoi(m[3]);
    EXPECT_EQ(m[1].matched, index % 2 == 0);
    EXPECT_EQ(m[4].str(), std::string(200, static_cast<char>('a' + thread)));
    EXPECT_TRUE(seen.insert({thread, index}).second);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(Log, FormatWithTrailingNewlineLeavesEmptyLine) {
  logInfo("with break\n");
  logInfo("after");
  std::string text = readAll(logFilePath());
  EXPECT_NE(text.find("with break\r\n\r\nafter\r\n"), std::string::npos);
}

}  // namespace
