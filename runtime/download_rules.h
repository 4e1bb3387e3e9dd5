// The pure rules of the runtime download: the archive digest of the
// configuration, the figures of the progress line and bar, the time limits,
// redirects. No Windows header.
#pragma once
#include <array>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<uint8_t, 32>;

// "9f86d0...0a08" (exactly 64 hexadecimal digits, either case) -> its 32
// bytes; false for any other text, blanks included.
bool parseSha256Text(const std::string& text, Sha256Digest& digest);
// The 64 lower-case hexadecimal digits of a digest.
std::string sha256Text(const Sha256Digest& digest);

// What the configuration asks of a downloaded archive.
enum class ArchiveCheck {
  Digest,      // compare its SHA-256 with the configured digest
  Unverified,  // no digest, and the configuration says so explicitly
  Missing,     // no digest and no such statement: refuse the download
  Malformed,   // a digest text that is not 64 hexadecimal digits: refuse
};
// From key 10010 (digest text, "" when missing) and key 10011 (configInt).
// A digest, when given, is always checked: the unverified setting only
// stands in for a missing one.
ArchiveCheck archiveCheck(const std::string& digestText, int unverified, Sha256Digest& digest);

// The four numbers of the progress line (key 20008) and the bar's position.
struct DownloadFigures {
  double receivedMb;  // of 1,048,576 bytes
  double totalMb;
  double percent;
  double speed;       // bytes per millisecond, shown as "kb/s"
  int barPosition;    // 0 to 100
};
// Before the first millisecond the speed is 0 (there is nothing to divide by);
// a length of 0 counts as complete. 52428800 of 104857600 bytes after 1000 ms
// gives 50.0, 100.0, 50.0, 52428.8 and 50.
DownloadFigures downloadFigures(uint32_t received, uint32_t length, uint32_t elapsedMs);

// Whether the progress display is due at `now`: at the first chunk, then when
// more than 500 ms have passed since the last update (tick counts may wrap).
bool progressDue(bool first, uint32_t now, uint32_t lastUpdate);

// How long the next wait for bytes of the body may last, `quietMs` after the
// last ones: up to the stall limit, or only until the display is due
// (progressDue) when bytes arrived that it does not show yet, at least 1.
// 0 only once the stall limit has passed. With a limit of 30000: 1000 quiet
// gives 29000, or 101 with bytes unshown 400 ms after the last update.
uint32_t bodyWaitMs(uint32_t quietMs, uint32_t stallLimit, bool unshown, uint32_t sinceUpdateMs);

// Milliseconds without any byte after which a transfer counts as stalled:
// key 10012 when positive (for tests), else 30 seconds.
constexpr uint32_t kDefaultStallLimitMs = 30000;
uint32_t stallLimitMs(int configured);

// Milliseconds that one request may wait for its response (its headers, the
// connection included): key 10015 when positive (for tests), else 30 seconds.
constexpr uint32_t kDefaultResponseLimitMs = 30000;
uint32_t responseLimitMs(int configured);
// Milliseconds after the first request from which no further try for the
// content length is started: key 10016 when positive (for tests), else 60
// seconds. The last try may still take its own response limit.
constexpr uint32_t kDefaultLengthLimitMs = 60000;
uint32_t lengthLimitMs(int configured);

// Redirects followed for one URL; one more is refused.
constexpr int kMaxRedirects = 10;
// 301, 302, 303, 307 and 308: the answer names another location.
bool isRedirectStatus(uint32_t status);
// The absolute URL that a Location value names, resolved against the URL that
// answered with it (RFC 3986, section 5.2): "../c/x.gz" from
// "http://h/a/b/latest" gives "http://h/a/c/x.gz"; "//g/x" keeps the scheme,
// "/x" the scheme and host.
std::string resolveReference(const std::string& base, const std::string& reference);
// Whether a redirect to `url` may be followed: an http or https URL (either
// case) with a host.
bool isFollowableUrl(const std::string& url);
