/*
 * Checks how a program path becomes the name of a semaphore, and when the single-instance check
 * applies. The path follows a Local or Global prefix, with backslashes and blanks replaced by
 * underscores, and the whole name is cut to a fixed length.
 */
#include "desktop/instance_name.h"

#include <gtest/gtest.h>

#include <string>

struct NameCase {
  const char* path;
  bool global;
  const char* expected;
};

TEST(InstanceName, PrefixAndReplacedCharacters) {
  const NameCase cases[] = {
      {"c:\\program files\\setup.exe", false, "Local\\c:_program_files_setup.exe"},
      {"c:\\program files\\setup.exe", true, "Global\\c:_program_files_setup.exe"},
      // A network path keeps its leading pair as two underscores.
      {"\\\\server\\share\\a b\\x.exe", false, "Local\\__server_share_a_b_x.exe"},
      // Tabs, slashes, dots and non-ASCII bytes are no separators here.
      {"d:/x\t.y\xe4\\", false, "Local\\d:/x\t.y\xe4_"},
      {"", true, "Global\\"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(instanceSemaphoreName(c.path, c.global), c.expected) << c.path;
  }
}

// The limit of 8191 characters includes the prefix: "Local\" takes 6 and leaves 8185 of the path,
// "Global\" takes 7 and leaves 8184.
TEST(InstanceName, CutToTheNameBuffer) {
  std::string path(8190, 'a');
  EXPECT_EQ(instanceSemaphoreName(path, false), "Local\\" + std::string(8185, 'a'));
  EXPECT_EQ(instanceSemaphoreName(path, true).size(), 8191u);
  EXPECT_EQ(instanceSemaphoreName(std::string(8000, ' '), false), "Local\\" + std::string(8000, '_'));
}

TEST(InstanceName, Key10014TurnsTheCheckOffOnlyWithZero) {
  struct Case {
    const char* value;  // null: the key is missing
    bool enabled;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"00", false}, {"2", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    LauncherConfig config;
    // GlobalInstance is "0" in every case, to show that it does not switch the check off. The
    // SingleInstance text counts by its numeric value, so "00" and an empty text disable like "0",
    // while a missing key enables.
    config.narrow[keyNumber(ConfigKey::GlobalInstance)] = "0";
    if (c.value) config.narrow[keyNumber(ConfigKey::SingleInstance)] = c.value;
    EXPECT_EQ(singleInstanceEnabled(config), c.enabled);
  }
}
