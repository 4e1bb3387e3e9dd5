// Version texts of Java runtimes, compared as text.
#include "jvmlocate/version_rules.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks how Java version texts are judged against bounds, matched as key names, put in order and
// read from a banner line. Comparison goes by character and not by number, so 1.10.0 falls below
// 1.6 and 9 sorts above 17.0.2. Two range rules stand side by side: judgeVersion holds the
// version's start against the whole bound, while versionKeyInRange compares over the shorter of
// the two texts. The tests share no state.
TEST(VersionRules, AcceptanceByPrefixBounds) {
  using V = VersionVerdict;
  // An empty bound sets no limit. 2.0.1 passes the maximum 2.0 because only its first three
  // characters count, and 10.0.1 passes the minimum 1.6 because '0' is above '.'. Allowing
  // prereleases does not lift the bounds: 1.7.0-ea is still below 1.8.
  struct {
    const char* version;
    const char* minimum;
    const char* maximum;
    bool prerelease;
    VersionVerdict verdict;
  } cases[] = {
      {"1.6.0_45", "1.6", "2.0", false, V::Accepted},
      {"1.6", "1.6", "2.0", false, V::Accepted},
      {"1.8.0_301", "1.6", "2.0", false, V::Accepted},
      {"2.0.1", "1.6", "2.0", false, V::Accepted},
      {"1.5.0_22", "1.6", "2.0", false, V::BelowMinimum},
      {"9", "1.6", "2.0", false, V::AboveMaximum},
      {"1.10.0", "1.6", "2.0", false, V::BelowMinimum},
      {"10.0.1", "1.6", "2.0", false, V::Accepted},
      {"1.6.0_7", "1.6.0_10", "", false, V::Accepted},
      {"1.6", "1.6.0_10", "", false, V::BelowMinimum},
      {"1.8.0_301", "", "1.8", false, V::Accepted},
      {"1.9", "", "1.8", false, V::AboveMaximum},
      {"anything", "", "", false, V::Accepted},
      {"", "", "", false, V::Accepted},
      {"1.7.0-ea", "", "", false, V::Prerelease},
      {"1.6.0_10-rc", "", "", false, V::Prerelease},
      {"1.6.0-beta2", "", "", false, V::Prerelease},
      {"1.6.0-release", "", "", false, V::Prerelease},
      {"1.7.0-ea", "", "", true, V::Accepted},
      {"1.7.0-ea", "1.8", "", true, V::BelowMinimum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " in [" + c.minimum + ", " + c.maximum + "]");
    EXPECT_EQ(judgeVersion(c.version, c.minimum, c.maximum, c.prerelease), c.verdict);
    // versionAllowed has to agree with the verdict in every row, so that the two cannot drift
    // apart.
    EXPECT_EQ(versionAllowed(c.version, c.minimum, c.maximum, c.prerelease), c.verdict == V::Accepted);
  }
}

TEST(VersionRules, KeyNamesUseTheShorterLength) {
  // Over three characters 1.6 equals the start of 1.6.0_10 and is in range, though judgeVersion
  // calls the same pair BelowMinimum. 1.6.0_07 differs at the seventh character, '0' against '1',
  // and is out. An empty name has nothing to compare and passes.
  struct {
    const char* name;
    const char* minimum;
    const char* maximum;
    bool inRange;
  } cases[] = {
      {"1.6", "1.6.0_10", "1.8", true},       {"1.7", "1.6.0_10", "1.8", true},
      {"1.8.0_301", "1.6.0_10", "1.8", true}, {"1.6.0_07", "1.6.0_10", "1.8", false},
      {"1.5", "1.6.0_10", "1.8", false},      {"", "1.6.0_10", "1.8", true},
      {"1.9", "1.6.0_10", "1.8", false},      {"1.6.0-ea", "", "", true},
      {"2", "1.6", "2.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(versionKeyInRange(c.name, c.minimum, c.maximum), c.inRange) << c.name;
}

TEST(VersionRules, NewerAndOrderCompareWholeTexts) {
  EXPECT_TRUE(versionNewer("1.7.0", "1.6.0_45"));
  EXPECT_TRUE(versionNewer("1.6.0_45", "1.6"));  // a prefix sorts first
  EXPECT_FALSE(versionNewer("1.6", "1.6"));
  EXPECT_FALSE(versionNewer("", "1.6"));
  EXPECT_TRUE(versionNewer("1.6", ""));
  EXPECT_EQ(newestFirst({"1.5.0_22", "1.6", "1.6.0_45"}), (std::vector<std::string>{"1.6.0_45", "1.6", "1.5.0_22"}));
  EXPECT_EQ(newestFirst({}), std::vector<std::string>{});
  EXPECT_EQ(newestFirst({"1.6"}), std::vector<std::string>{"1.6"});
  // Every order of a set with a repeated name and a prefix gives the same list.
  std::vector<std::string> names = {"1.8.0_301", "11", "1.8", "17.0.2", "1.8.0_301", "1.4.2", "9"};
  // 11 stands before 1.8.0_301 because '1' is above '.' at the second character.
  const std::vector<std::string> expected = {"9", "17.0.2", "11", "1.8.0_301", "1.8.0_301", "1.8", "1.4.2"};
  // next_permutation reaches all arrangements only when it starts from the sorted one; with one
  // name repeated that makes 7!/2 = 2520 lists.
  std::sort(names.begin(), names.end());
  do {
    EXPECT_EQ(newestFirst(names), expected);
  } while (std::next_permutation(names.begin(), names.end()));
}

TEST(VersionRules, BannerLineGivesTheTextBetweenTheQuotes) {
  struct {
    const char* line;
    bool recognised;
    const char* version;
  } cases[] = {
      {"java version \"1.6.0_45\"\n", true, "1.6.0_45"},
      {"java version \"1.8.0_301\"", true, "1.8.0_301"},
      {"openjdk version \"11.0.2\" 2019-01-15\n", true, "11.0.2"},
      {"openjdk version \"17.0.2\" 2022-01-18 LTS\n", true, "17.0.2"},
      {"openjdk version \"1.8.0_402\"\n", true, "1.8.0_402"},
      {"java version \"21-ea\" 2023-09-19\n", true, "21-ea"},
      {"Picked up _JAVA_OPTIONS: -Xmx1g\n", false, ""},
      {"java version \"1.6.0_45\n", false, ""},
      {"java version \"\"\n", false, ""},
      {"java version 1.6\n", false, ""},
      {" java version \"1.6\"\n", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A recognised line that left the text unwritten would show up as this word.
    std::string version = "unchanged";
    EXPECT_EQ(versionFromBannerLine(c.line, version), c.recognised);
    if (c.recognised) EXPECT_EQ(version, c.version);
  }
}
