#include "runtime/download_rules.h"

#include <gtest/gtest.h>

namespace {

// SHA-256 of "abc" (FIPS 180-2, appendix B.1).
const char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(DownloadRules, DigestTextRoundTrips) {
  Sha256Digest digest{};
  ASSERT_TRUE(parseSha256Text(kAbc, digest));
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[1], 0x78);
  EXPECT_EQ(digest[31], 0xad);
  EXPECT_EQ(sha256Text(digest), kAbc);

  Sha256Digest upper{};
  ASSERT_TRUE(parseSha256Text("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", upper));
  EXPECT_EQ(upper, digest);
}

TEST(DownloadRules, MalformedDigestTextsAreRefused) {
  std::string good = kAbc;
  const std::string cases[] = {
      "",
      good.substr(0, 63),
      good + "0",
      " " + good.substr(1),
      good.substr(0, 63) + " ",
      good.substr(0, 10) + "g" + good.substr(11),
      good.substr(0, 10) + "-" + good.substr(11),
      "0x" + good.substr(2),
      std::string(64, 'z'),
      good.substr(0, 32) + std::string(1, '\0') + good.substr(33),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    Sha256Digest digest{};
    digest.fill(7);
    EXPECT_FALSE(parseSha256Text(text, digest));
    EXPECT_EQ(digest[0], 7) << "left untouched";
  }
}

TEST(DownloadRules, ArchiveCheckFollowsTheConfiguration) {
  struct Case {
    std::string digest;
    int unverified;
    ArchiveCheck expected;
  } cases[] = {
      {kAbc, 0, ArchiveCheck::Digest},
      // A digest is checked even where the unverified setting is also given.
      {kAbc, 1, ArchiveCheck::Digest},
      {"", 1, ArchiveCheck::Unverified},
      {"", -1, ArchiveCheck::Unverified},
      {"", 0, ArchiveCheck::Missing},
      {"abc", 0, ArchiveCheck::Malformed},
      {"abc", 1, ArchiveCheck::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digest + " / " + std::to_string(c.unverified));
    Sha256Digest digest{};
    EXPECT_EQ(archiveCheck(c.digest, c.unverified, digest), c.expected);
    if (c.expected == ArchiveCheck::Digest) EXPECT_EQ(sha256Text(digest), kAbc);
  }
}

TEST(DownloadRules, ProgressFigures) {
  struct Case {
    uint32_t received, length, elapsed;
    double mb, total, percent, speed;
    int bar;
  } cases[] = {
      {52428800, 104857600, 1000, 50.0, 100.0, 50.0, 52428.8, 50},
      {16384, 104857600, 250, 0.015625, 100.0, 0.015625, 65.536, 0},
      // The first chunk may come within the first millisecond: speed 0, no division by zero.
      {16384, 32768, 0, 0.015625, 0.03125, 50.0, 0.0, 50},
      {104857600, 104857600, 2000, 100.0, 100.0, 100.0, 52428.8, 100},
      {1, 3, 1, 1 / 1048576.0, 3 / 1048576.0, 100.0 / 3, 1.0, 33},
      {0, 0, 0, 0.0, 0.0, 100.0, 0.0, 100},
      // Near the 32-bit end nothing overflows.
      {4294967295u, 4294967295u, 4294967295u, 4294967295.0 / 1048576, 4294967295.0 / 1048576, 100.0, 1.0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.length));
    DownloadFigures f = downloadFigures(c.received, c.length, c.elapsed);
    EXPECT_DOUBLE_EQ(f.receivedMb, c.mb);
    EXPECT_DOUBLE_EQ(f.totalMb, c.total);
    EXPECT_DOUBLE_EQ(f.percent, c.percent);
    EXPECT_DOUBLE_EQ(f.speed, c.speed);
    EXPECT_EQ(f.barPosition, c.bar);
  }
}

TEST(DownloadRules, ProgressIsShownAtTheFirstChunkThenEveryHalfSecond) {
  EXPECT_TRUE(progressDue(true, 0, 0));
  EXPECT_TRUE(progressDue(true, 100, 100));
  EXPECT_FALSE(progressDue(false, 1500, 1000));
  EXPECT_TRUE(progressDue(false, 1501, 1000));
  // The tick count wraps after 49.7 days.
  EXPECT_FALSE(progressDue(false, 100, 0xFFFFFF00u));
  EXPECT_TRUE(progressDue(false, 600, 0xFFFFFF00u));
}

TEST(DownloadRules, StallLimit) {
  EXPECT_EQ(stallLimitMs(0), 30000u);
  EXPECT_EQ(stallLimitMs(-5), 30000u);
  EXPECT_EQ(stallLimitMs(1500), 1500u);
}

}  // namespace
