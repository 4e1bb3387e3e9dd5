// The diagnostic log under concurrent writers, and its kept/deleted rule; a
// child run of this program (LOG_TEST_CHILD) that dies right after a line, or
// that goes on while its log is read.
#include "base/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/win_handles.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

// "crash": logs a line and ends at once, as a crash would: no exit handler,
// nothing the run-time library buffers reaches the file.
// "wait": logs a line, raises the event LOG_TEST_READY and, once LOG_TEST_GO
// is raised, logs another and ends normally (its log is deleted then).
// Runs before GoogleTest's main, so that the child does nothing else.
bool runAsChild() {
  char mode[16];
  DWORD n = GetEnvironmentVariableA("LOG_TEST_CHILD", mode, sizeof mode);
  if (n == 0 || n >= sizeof mode) return false;
  if (std::string(mode) == "crash") {
    logInfo("the line before the crash %d", 42);
    TerminateProcess(GetCurrentProcess(), 7);
  }
  char ready[MAX_PATH], go[MAX_PATH];
  GetEnvironmentVariableA("LOG_TEST_READY", ready, sizeof ready);
  GetEnvironmentVariableA("LOG_TEST_GO", go, sizeof go);
  KernelHandle readyEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, ready));
  KernelHandle goEvent(OpenEventA(SYNCHRONIZE, FALSE, go));
  logInfo("the run goes on");
  SetEvent(readyEvent.get());
  WaitForSingleObject(goEvent.get(), 60000);
  logInfo("the last line");
  std::exit(0);
}
const bool kChild = runAsChild();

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

TEST(Log, ConcurrentWritersKeepEveryLineWhole) {
  constexpr int kThreads = 8, kLines = 150;
  WriterArgs args[kThreads];
  KernelHandle threads[kThreads];
  HANDLE running[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    args[t] = {t, kLines};
    threads[t].reset(CreateThread(nullptr, 0, writer, &args[t], 0, nullptr));
    EXPECT_TRUE(threads[t]) << GetLastError();
    running[t] = threads[t].get();
  }
  EXPECT_LT(WaitForMultipleObjects(kThreads, running, TRUE, 60000), WAIT_OBJECT_0 + kThreads) << "writers still busy";

  const char* path = logFilePath();
  ASSERT_NE(path, nullptr);
  std::string text = readFile(path);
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
  std::string text = readFile(logFilePath());
  EXPECT_NE(text.find("with break\r\n\r\nafter\r\n"), std::string::npos);
}

// Runs this program as a child with its log in `dir`; returns the process.
OwnedProcess startChild(const char* mode, const ScratchDir& dir) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The child's environment, this process's own again once it has started.
  // The child's log is one nobody asked for: deleted at a normal end.
  const auto rundleLog = scopedVariable("RUNDLE_LOG", nullptr);
  const auto velkitLog = scopedVariable("VELKIT_LOG", nullptr);
  const auto tmp = scopedVariable("TMP", dir.path().c_str());
  const auto childMode = scopedVariable("LOG_TEST_CHILD", mode);
  std::string command = std::string("\"") + self + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessA(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  EXPECT_TRUE(started) << GetLastError();
  return ownProcess(pi);
}

// The one log file the child wrote into `dir` ("" when there is none).
std::string childLog(const ScratchDir& dir) {
  WIN32_FIND_DATAA found;
  // Whatever name the run-time library's _tempnam chose (Wine's keeps three letters of the prefix).
  FindHandle search(FindFirstFileA(dir.file("*").c_str(), &found));
  if (!search) return "";
  std::string path;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    EXPECT_EQ(path, "") << "more than one log";
    path = dir.file(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return path;
}

}  // namespace

TEST(Log, ALineIsInTheFileWhenTheProcessDiesRightAfterIt) {
  ScratchDir dir;
  OwnedProcess child = startChild("crash", dir);
  ASSERT_EQ(WaitForSingleObject(child.process.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  EXPECT_EQ(code, 7u);
  std::string path = childLog(dir);
  ASSERT_FALSE(path.empty()) << "no log left";
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("Started executable ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\r\nthe line before the crash 42\r\n"), std::string::npos) << text;
}

TEST(Log, TheFileCanBeReadWhileTheRunGoesOnAndIsDeletedAtItsEnd) {
  ScratchDir dir;
  std::string tag = std::to_string(GetCurrentProcessId());
  std::string readyName = "log_test_ready_" + tag, goName = "log_test_go_" + tag;
  KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
  KernelHandle go(CreateEventA(nullptr, TRUE, FALSE, goName.c_str()));
  const auto readyVariable = scopedVariable("LOG_TEST_READY", readyName.c_str());
  const auto goVariable = scopedVariable("LOG_TEST_GO", goName.c_str());
  OwnedProcess child = startChild("wait", dir);
  EXPECT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
  std::string path = childLog(dir);
  EXPECT_FALSE(path.empty()) << "no log while the run goes on";
  // A reader as any viewer opens it: std::ifstream, reading and letting others write.
  std::string text = path.empty() ? "" : readFile(path);
  EXPECT_NE(text.find("\r\n\r\nthe run goes on\r\n"), std::string::npos) << text;
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child.process.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(childLog(dir), "") << "the log of a run that asked for none stays";
}
