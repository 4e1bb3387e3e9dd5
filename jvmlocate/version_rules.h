// The version rules for Java runtimes: texts compared byte by byte as strncmp
// and strcmp compare (never split into numbers). No Windows header.
#pragma once
#include <string>
#include <vector>

enum class VersionVerdict { Accepted, Prerelease, BelowMinimum, AboveMaximum };

// The acceptance rule. Unless `prereleaseAllowed`, a text containing "beta",
// "ea" or "rc" anywhere is a pre-release. A bound is a prefix: the version's
// first len(bound) characters must not compare below the minimum nor above the
// maximum (a version that ends earlier compares below). Empty bounds accept
// everything. With 1.6 and 2.0: 1.6.0_45, 1.8.0_301, 2.0.1, 10.0.1 accepted;
// 1.5.0_22 and 1.10.0 below; 9 above.
VersionVerdict judgeVersion(const std::string& version, const std::string& minimum, const std::string& maximum,
                            bool prereleaseAllowed);
inline bool versionAllowed(const std::string& version, const std::string& minimum, const std::string& maximum,
                           bool prereleaseAllowed) {
  return judgeVersion(version, minimum, maximum, prereleaseAllowed) == VersionVerdict::Accepted;
}

// The looser rule for registry key names and "CurrentVersion" values: compared
// over the shorter of the two lengths for each bound; no pre-release test.
// With 1.6.0_10 and 1.8: 1.6, 1.7, 1.8.0_301 and "" in range; 1.6.0_07, 1.5 not.
bool versionKeyInRange(const std::string& name, const std::string& minimum, const std::string& maximum);

// True when `a` compares strictly above `b` (strcmp; a prefix sorts first).
bool versionNewer(const std::string& a, const std::string& b);

// The names sorted from the greatest to the smallest (byte-wise; a prefix sorts first).
std::vector<std::string> newestFirst(std::vector<std::string> names);

// The version of a runtime's first " -version" line: after "java version \"" or
// "openjdk version \"", up to the closing double quote. False for any other
// line, one without a closing quote, or an empty version.
// `openjdk version "17.0.2" 2022-01-18` gives 17.0.2.
bool versionFromBannerLine(const std::string& line, std::string& version);
