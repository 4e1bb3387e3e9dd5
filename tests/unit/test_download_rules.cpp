/*
 * Checks the rules a download follows apart from any network or file work: digest text, how an
 * archive is to be verified, progress figures and their timing, time limits, redirect statuses and
 * the resolving of Location values. The functions take plain values, with tick counts and elapsed
 * times passed in as arguments, so each case is a fixed row of inputs and results and needs no
 * clock or server. Several rules fit together: the wait for body bytes is derived from the same
 * half second that progress display uses, and resolved redirect targets still have to pass the
 * scheme and host test.
 */
#include "runtime/download_rules.h"

#include <gtest/gtest.h>

namespace {

// SHA-256 of "abc" (FIPS 180-2, appendix B.1).
const char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Each pair of hex digits becomes one byte in reading order, so the 64 characters fill 32 bytes:
// "ba" gives digest[0] and the closing "ad" gives digest[31].
TEST(DownloadRules, DigestTextRoundTrips) {
  Sha256Digest digest{};
  ASSERT_TRUE(parseSha256Text(kAbc, digest));
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[1], 0x78);
  EXPECT_EQ(digest[31], 0xad);
  EXPECT_EQ(sha256Text(digest), kAbc);

  // Upper case is accepted on input, but formatting yields lower case, so the digests are compared
  // here and not the texts.
  Sha256Digest upper{};
  ASSERT_TRUE(parseSha256Text("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", upper));
  EXPECT_EQ(upper, digest);
}

TEST(DownloadRules, MalformedDigestTextsAreRefused) {
  std::string good = kAbc;
  // The first three texts have 0, 63 and 65 characters and fail on length. The others keep exactly
  // 64, so only a check of every character can refuse them. The last has a zero byte at index 32,
  // which a check that stopped at a terminator would not get past.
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
    // The fill makes a partial write visible. The text with "g" at index 10 begins with five valid
    // pairs, so a parser that stored bytes as it went would leave 0xba in digest[0] instead of 7.
    digest.fill(7);
    EXPECT_FALSE(parseSha256Text(text, digest));
    EXPECT_EQ(digest[0], 7) << "left untouched";
  }
}

// The digest text decides first, and the setting counts only when that text is empty; any nonzero
// value, -1 included, then means Unverified. A malformed digest stays Malformed even with the
// setting at 1, so a mistyped digest cannot quietly turn the check off.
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
    // The digest is an output that is compared only for the Digest result; the other results make
    // no promise about it here.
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

// The arguments are the first-chunk flag, the current tick and the tick of the last update. Later
// updates need strictly more than 500 ms: 1500 - 1000 is not enough, 1501 - 1000 is.
TEST(DownloadRules, ProgressIsShownAtTheFirstChunkThenEveryHalfSecond) {
  EXPECT_TRUE(progressDue(true, 0, 0));
  EXPECT_TRUE(progressDue(true, 100, 100));
  EXPECT_FALSE(progressDue(false, 1500, 1000));
  EXPECT_TRUE(progressDue(false, 1501, 1000));
  // The tick count wraps after 49.7 days.
  EXPECT_FALSE(progressDue(false, 100, 0xFFFFFF00u));
  // Unsigned subtraction carries across the wrap: 0xFFFFFF00 lies 256 ticks before zero, so 600 is
  // 856 ms later and due, while 100 is only 356 ms later.
  EXPECT_TRUE(progressDue(false, 600, 0xFFFFFF00u));
}

// Zero and negative settings select the default of 30000 ms; a positive one is used as it is.
TEST(DownloadRules, StallLimit) {
  EXPECT_EQ(stallLimitMs(0), 30000u);
  EXPECT_EQ(stallLimitMs(-5), 30000u);
  EXPECT_EQ(stallLimitMs(1500), 1500u);
}

// The wait is the time left until the stall limit, shortened to 501 - sinceUpdate when received
// bytes are not yet shown; 501 because an update needs more than 500 ms. With 1000 quiet and 400
// since the update, 29000 and 101 are left, so 101 is taken. Zero is reserved for a reached limit.
// The last row has quiet far above the limit, where an unchecked unsigned subtraction would wrap
// to a huge wait.
TEST(DownloadRules, WaitForBodyBytes) {
  struct Case {
    uint32_t quiet, limit;
    bool unshown;
    uint32_t sinceUpdate, wait;
  } const cases[] = {
      {0, 30000, false, 0, 30000},
      {1000, 30000, false, 400, 29000},
      {1000, 30000, true, 400, 101},
      {1000, 30000, true, 0, 501},
      {1000, 30000, true, 500, 1},
      {1000, 30000, true, 90000, 1},  // overdue: at once, never 0
      {29950, 30000, true, 0, 50},    // the stall limit comes first
      {29999, 30000, false, 0, 1},
      {30000, 30000, false, 0, 0},
      {30000, 30000, true, 0, 0},
      {4000000000u, 1500, true, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quiet) + " quiet, " + std::to_string(c.sinceUpdate) + " since the update");
    EXPECT_EQ(bodyWaitMs(c.quiet, c.limit, c.unshown, c.sinceUpdate), c.wait);
  }
}

// Both limits treat zero and negative settings as unset, but their defaults differ: 30000 ms for
// the response and 60000 ms for the length.
TEST(DownloadRules, ResponseAndLengthLimits) {
  EXPECT_EQ(responseLimitMs(0), 30000u);
  EXPECT_EQ(responseLimitMs(-1), 30000u);
  EXPECT_EQ(responseLimitMs(1500), 1500u);
  EXPECT_EQ(lengthLimitMs(0), 60000u);
  EXPECT_EQ(lengthLimitMs(-7), 60000u);
  EXPECT_EQ(lengthLimitMs(2500), 2500u);
}

// A range test on 3xx would not do: 300, 304, 305 and 306 lie between or beside the accepted
// statuses and must not be followed.
TEST(DownloadRules, RedirectStatuses) {
  for (uint32_t status : {301u, 302u, 303u, 307u, 308u}) EXPECT_TRUE(isRedirectStatus(status)) << status;
  for (uint32_t status : {0u, 200u, 204u, 300u, 304u, 305u, 306u, 309u, 404u, 500u})
    EXPECT_FALSE(isRedirectStatus(status)) << status;
}

// The examples of RFC 3986, section 5.4, and what a Location header brings.
TEST(DownloadRules, LocationIsResolvedAgainstTheUrlThatAnswered) {
  // A relative path replaces everything after the base path's last slash, and then the dot
  // segments are removed. For "../../../g" the merged path is /b/c/../../../g: two steps reach the
  // root, the third has nothing left to remove, and /g remains. A reference with its own scheme is
  // returned unchanged, even "http:g", which isFollowableUrl then refuses.
  struct Case {
    const char* base;
    const char* reference;
    const char* resolved;
  } const cases[] = {
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../..", "http://a/"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g..", "http://a/b/c/g.."},
      {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
      {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      {"http://a/b/c/d;p?q", "g:h", "g:h"},
      {"http://a/b/c/d;p?q", "http:g", "http:g"},
      // A host without a path; absolute locations stand as they are.
      {"http://127.0.0.1:8080", "jre.tar.gz", "http://127.0.0.1:8080/jre.tar.gz"},
      {"https://h/x/latest", "https://cdn.example/jre/1.8/jre.tar.gz", "https://cdn.example/jre/1.8/jre.tar.gz"},
      {"http://h/a/b/latest", "../c/./jre.tar.gz", "http://h/a/c/jre.tar.gz"},
      {"https://h/a/latest?v=1", "//mirror:81/j.tar.gz", "https://mirror:81/j.tar.gz"},
      {"http://h/a/latest?v=1", "/jre.tar.gz", "http://h/jre.tar.gz"},
      {"http://h/latest", "ftp://h/jre.tar.gz", "ftp://h/jre.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(resolveReference(c.base, c.reference), c.resolved);
  }
}

TEST(DownloadRules, OnlyHttpAndHttpsWithAHostAreFollowed) {
  for (const char* url : {"http://h/x", "https://h/x", "HTTP://h", "HttpS://127.0.0.1:8443/a?b#c"})
    EXPECT_TRUE(isFollowableUrl(url)) << url;
  for (const char* url : {"ftp://h/x", "file:///C:/windows/win.ini", "file://h/c$/x", "javascript:alert(1)",
                          "http:g", "http:///x", "https:", "//h/x", "/x", "x", "", "gopher://h/", "httpx://h/"})
    EXPECT_FALSE(isFollowableUrl(url)) << url;
}

}  // namespace
