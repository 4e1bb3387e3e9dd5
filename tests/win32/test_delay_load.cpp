// The stub's delay-load resolver (launcher/delay_load.cpp), linked here with
// delay-import libraries that dlltool writes as it writes the stub's: one for
// shlwapi.dll, which nothing else in this program loads, with two functions
// it has and one it lacks, and one for a DLL that does not exist.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
BOOL WINAPI PathIsRelativeA(LPCSTR path);
BOOL WINAPI PathIsRelativeW(LPCWSTR path);
int WINAPI LauncherNoSuchExport();
int WINAPI LauncherNoSuchFunction();
}
// The import slots the calls jump through.
extern "C" FARPROC slotA __asm__("__imp__PathIsRelativeA@4");
extern "C" FARPROC slotW __asm__("__imp__PathIsRelativeW@4");

namespace {

FARPROC shlwapiFunction(const char* name) {
  HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
  return shlwapi ? GetProcAddress(shlwapi, name) : nullptr;
}

TEST(DelayLoad, FirstCallLoadsTheDllAndFillsTheSlot) {
  ASSERT_EQ(GetModuleHandleA("shlwapi.dll"), nullptr) << "loaded before the first call";
  EXPECT_TRUE(PathIsRelativeA("a\\b"));
  ASSERT_NE(shlwapiFunction("PathIsRelativeA"), nullptr);
  EXPECT_EQ(slotA, shlwapiFunction("PathIsRelativeA"));
  // Later calls go straight through the slot.
  EXPECT_FALSE(PathIsRelativeA("C:\\a"));
  EXPECT_EQ(slotA, shlwapiFunction("PathIsRelativeA"));
}

TEST(DelayLoad, ThreadsResolvingOneImportAtOnceAllGetIt) {
  ASSERT_NE(slotW, shlwapiFunction("PathIsRelativeW")) << "resolved before the test";
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      if (PathIsRelativeW(L"a") && !PathIsRelativeW(L"C:\\a")) right.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right.load(), kThreads);
  EXPECT_EQ(slotW, shlwapiFunction("PathIsRelativeW"));
}

// The exception ends the process unless handled; this handler ends it with
// the exception's code, which the test reads back.
LONG CALLBACK exitWithCode(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const bool fatal = (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 && record.NumberParameters == 1;
  ExitProcess(fatal ? record.ExceptionCode : 1);
}

void callWithHandler(int(WINAPI* function)()) {
  AddVectoredExceptionHandler(1, exitWithCode);
  function();
  ExitProcess(2);  // the call returned
}

TEST(DelayLoad, MissingDllRaisesTheModuleNotFoundException) {
  EXPECT_EXIT(callWithHandler(LauncherNoSuchFunction), ::testing::ExitedWithCode(static_cast<int>(0xC06D007E)), "");
}

TEST(DelayLoad, MissingFunctionRaisesTheProcNotFoundException) {
  EXPECT_EXIT(callWithHandler(LauncherNoSuchExport), ::testing::ExitedWithCode(static_cast<int>(0xC06D007F)), "");
}

}  // namespace
