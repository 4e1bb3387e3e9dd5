/*
 * Orders and filters version texts through one byte comparison, compareStart, whose callers differ
 * in how many characters they let it see. A bound's full length gives the strict acceptance rule,
 * the shorter of two lengths the looser key rule. Whole texts give the order by which newestFirst
 * sorts. Banner parsing stands apart and only cuts out the quoted text.
 */
#include "jvmlocate/version_rules.h"

#include <algorithm>

namespace {

// strncmp over the first `n` characters, a string's end sorting below every character.
int compareStart(const std::string& a, const std::string& b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Read as unsigned, so bytes from 0x80 up sort above ASCII, as in strcmp.
    int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

int compareWhole(const std::string& a, const std::string& b) {
  return compareStart(a, b, std::max(a.size(), b.size()) + 1);
}

const char* const kBannerPrefixes[] = {"java version \"", "openjdk version \""};

}  // namespace

VersionVerdict judgeVersion(const std::string& version, const std::string& minimum, const std::string& maximum,
                            bool prereleaseAllowed) {
  if (!prereleaseAllowed) {
    for (const char* marker : {"beta", "ea", "rc"})
      if (version.find(marker) != std::string::npos) return VersionVerdict::Prerelease;
  }
  if (compareStart(version, minimum, minimum.size()) < 0) return VersionVerdict::BelowMinimum;
  if (compareStart(version, maximum, maximum.size()) > 0) return VersionVerdict::AboveMaximum;
  return VersionVerdict::Accepted;
}

bool versionKeyInRange(const std::string& name, const std::string& minimum, const std::string& maximum) {
  // Key 1.6 against minimum 1.6.0_10 compares three characters and passes, where judgeVersion
  // would find it below.
  if (compareStart(name, minimum, std::min(name.size(), minimum.size())) < 0) return false;
  return compareStart(name, maximum, std::min(name.size(), maximum.size())) <= 0;
}

bool versionNewer(const std::string& a, const std::string& b) { return compareWhole(a, b) > 0; }

// Binary insertion: a handful of installed versions at most, and std::sort's
// introsort with its heap fallback costs the stub a kilobyte.
std::vector<std::string> newestFirst(std::vector<std::string> names) {
  for (size_t i = 1; i < names.size(); ++i) {
    std::string item = std::move(names[i]);
    size_t low = 0, high = i;  // the first place that holds an older version
    while (low < high) {
      size_t middle = low + (high - low) / 2;
      // Equal texts send the search right, so duplicates keep their order. Placing 1.8 into 1.9,
      // 1.7: it beats 1.7, so high becomes 1; it does not beat 1.9, so low becomes 1.
      if (versionNewer(item, names[middle])) high = middle; else low = middle + 1;
    }
    for (size_t j = i; j > low; --j) names[j] = std::move(names[j - 1]);
    names[low] = std::move(item);
  }
  return names;
}

bool versionFromBannerLine(const std::string& line, std::string& version) {
  for (const char* prefix : kBannerPrefixes) {
    std::string p = prefix;
    // A line shorter than the prefix simply compares unequal here.
    if (line.compare(0, p.size(), p) != 0) continue;
    size_t close = line.find('"', p.size());
    if (close == std::string::npos || close == p.size()) return false;
    version = line.substr(p.size(), close - p.size());
    return true;
  }
  return false;
}
