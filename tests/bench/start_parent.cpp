// Start-up timer: runs two command lines alternately, pair by pair, and prints
// each one's time from CreateProcess to the end of the process, in ms.
//   start_parent.exe RUNS "<command line A>" "<command line B>"
// Output: one line per pair, "pair <i> <A ms> <B ms>". The order within a pair
// alternates so that neither side always runs on a warmer system.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double runOnce(const std::string& commandLine, const LARGE_INTEGER& frequency) {
  std::string writable = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER begin, end;
  QueryPerformanceCounter(&begin);
  if (!CreateProcessA(nullptr, &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: %lu\n", commandLine.c_str(), GetLastError());
    std::exit(1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<double>(end.QuadPart - begin.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: start_parent RUNS COMMAND_A COMMAND_B\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < runs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = runOnce(argv[2], frequency);
      b = runOnce(argv[3], frequency);
    } else {
      b = runOnce(argv[3], frequency);
      a = runOnce(argv[2], frequency);
    }
    std::printf("pair %d %.2f %.2f\n", i, a, b);
    std::fflush(stdout);
  }
  return 0;
}
