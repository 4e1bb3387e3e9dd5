// The native-library directories in front of PATH, as the Win32 environment
// and the C runtime's copy both see it.
#include "launcher/launch_sequence.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/config_store.h"
#include "base/environment.h"

namespace {

std::string win32Path() {
  DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size == 0) return std::string();
  std::string value(size, '\0');
  DWORD n = GetEnvironmentVariableA("PATH", &value[0], size);
  value.resize(n < size ? n : 0);
  return value;
}

std::string runtimePath() {
  const char* value = std::getenv("PATH");
  return value ? value : "(unset)";
}

// PATH, the configured directories and the test variable as they were; put
// back when the case is done.
class Restore {
 public:
  Restore() : path_(win32Path()) {}
  ~Restore() {
    setPathEverywhere(path_);
    launcherConfig().narrow.erase(keyNumber(ConfigKey::NativeLibraryDirectories));
    SetEnvironmentVariableA("NATIVE_TEST_HOME", nullptr);
  }

 private:
  std::string path_;
};

std::string exeDirectory() {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string exe(buffer, n);
  return exe.substr(0, exe.rfind('\\') + 1);
}

struct Case {
  std::string directories;
  std::string front;  // what comes before the old PATH; "@" stands for the exe's folder
  const char* why;
};

std::string withExeDirectory(std::string text) {
  const std::string dir = exeDirectory();
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
    text.replace(at, 1, dir);
  }
  return text;
}

TEST(NativeLibraryPath, ConfiguredDirectoriesComeBeforeTheOldPath) {
  const Case cases[] = {
      {"", "", "nothing configured: PATH stays"},
      {"lib", "@lib;", "relative to the executable's folder"},
      {"a;b", "@a;@b;", "order kept"},
      {"C:\\x", "C:\\x;", "absolute"},
      {"C:\\x;", "C:\\x;", "a trailing separator is not doubled"},
      {"%RUNDLE_EXEDIR%sub", "@sub;", "launcher variable"},
      {"${NATIVE_TEST_HOME}\\bin", "D:\\tools\\bin;", "environment variable"},
      {"a;;b;", "@a;@b;", "empty elements dropped"},
      {"C:\\\\y\\\\\\z", "C:\\y\\z;", "backslash runs collapsed"},
  };
  const std::string oldPath = win32Path();
  ASSERT_FALSE(oldPath.empty());
  ASSERT_EQ(runtimePath(), oldPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.directories);
    Restore restore;
    SetEnvironmentVariableA("NATIVE_TEST_HOME", "D:\\tools");
    launcherConfig().narrow[keyNumber(ConfigKey::NativeLibraryDirectories)] = c.directories;
    setNativeLibraryPath();
    const std::string expected = withExeDirectory(c.front) + oldPath;
    EXPECT_EQ(win32Path(), expected);
    EXPECT_EQ(runtimePath(), expected);
  }
  EXPECT_EQ(win32Path(), oldPath) << "the test did not restore PATH";
}

// Cutting the old PATH would drop the system directories behind it.
TEST(NativeLibraryPath, AVeryLongOldPathIsKeptWhole) {
  Restore restore;
  const std::string longPath = std::string(20000, 'p') + ";C:\\windows\\system32";
  setPathEverywhere(longPath);
  ASSERT_EQ(win32Path(), longPath);
  launcherConfig().narrow[keyNumber(ConfigKey::NativeLibraryDirectories)] = "lib";
  setNativeLibraryPath();
  const std::string expected = exeDirectory() + "lib;" + longPath;
  EXPECT_EQ(win32Path(), expected);
  EXPECT_EQ(runtimePath(), expected);
}

}  // namespace
