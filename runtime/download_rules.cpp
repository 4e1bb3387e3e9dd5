/*
 * Turns configuration values, byte counts and URLs into the decisions of a download by pure
 * computation: tick counts are passed in, and no state is kept between calls. progressDue and
 * bodyWaitMs share one interval and must agree on it, or a wait would end before the display is
 * due. Redirects are resolved by splitting both URLs into parts, choosing each part from one of
 * them, removing dot segments and joining the result; isFollowableUrl judges a URL by the same
 * split.
 */
#include "runtime/download_rules.h"

namespace {

constexpr uint32_t kProgressIntervalMs = 500;
constexpr double kMegabyte = 1048576.0;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URL reference split as RFC 3986, appendix B does; an absent part differs
// from an empty one ("http://h" has an empty path and no query).
struct UrlParts {
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
  std::string scheme, authority, path, query, fragment;
};

UrlParts splitUrl(const std::string& text) {
  UrlParts parts;
  size_t at = 0;
  // A colon ends a scheme only when it comes before any slash, question mark or hash: "a/b:c" is
  // all path. The characters of the scheme itself are not checked.
  size_t colon = text.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && text[colon] == ':') {
    parts.hasScheme = true;
    parts.scheme = text.substr(0, colon);
    at = colon + 1;
  }
  if (text.compare(at, 2, "//") == 0) {
    size_t end = text.find_first_of("/?#", at + 2);
    if (end == std::string::npos) end = text.size();
    parts.hasAuthority = true;
    parts.authority = text.substr(at + 2, end - at - 2);
    at = end;
  }
  size_t end = text.find_first_of("?#", at);
  if (end == std::string::npos) end = text.size();
  parts.path = text.substr(at, end - at);
  at = end;
  if (at < text.size() && text[at] == '?') {
    end = text.find('#', at);
    if (end == std::string::npos) end = text.size();
    parts.hasQuery = true;
    parts.query = text.substr(at + 1, end - at - 1);
    at = end;
  }
  if (at < text.size() && text[at] == '#') {
    parts.hasFragment = true;
    parts.fragment = text.substr(at + 1);
  }
  return parts;
}

// RFC 3986, section 5.2.4: "/a/b/../c/./d" gives "/a/c/d".
std::string removeDotSegments(std::string input) {
  std::string output;
  while (!input.empty()) {
    if (input.compare(0, 3, "../") == 0) {
      input.erase(0, 3);
    } else if (input.compare(0, 2, "./") == 0) {
      input.erase(0, 2);
    } else if (input.compare(0, 3, "/./") == 0) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
      // The slash after the dots stays in the input to lead the next segment: "/../c" becomes
      // "/c".
      input = input.size() == 3 ? std::string("/") : input.substr(3);
      size_t last = output.rfind('/');
      // Drops the last segment written, "/a/b" to "/a". With nothing left to drop the output stays
      // empty, so surplus ".." cannot climb above the root.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      size_t next = input.find('/', 1);
      if (next == std::string::npos) next = input.size();
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool parseSha256Text(const std::string& text, Sha256Digest& digest) {
  if (text.size() != 2 * digest.size()) return false;
  // Parsed into a local first, so a bad digit halfway leaves the caller's digest untouched.
  Sha256Digest parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    int high = hexValue(text[2 * i]);
    int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  digest = parsed;
  return true;
}

std::string sha256Text(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

ArchiveCheck archiveCheck(const std::string& digestText, int unverified, Sha256Digest& digest) {
  // A malformed digest is reported even when the unverified setting is on, so a typing error never
  // turns the check off.
  if (!digestText.empty()) return parseSha256Text(digestText, digest) ? ArchiveCheck::Digest : ArchiveCheck::Malformed;
  return unverified != 0 ? ArchiveCheck::Unverified : ArchiveCheck::Missing;
}

DownloadFigures downloadFigures(uint32_t received, uint32_t length, uint32_t elapsedMs) {
  DownloadFigures figures;
  figures.receivedMb = received / kMegabyte;
  figures.totalMb = length / kMegabyte;
  // The cast comes before the multiplication because 52428800 * 100 would overflow 32 bits. Unlike
  // the bar position, this figure is not capped at 100 when more arrives than announced.
  figures.percent = length == 0 ? 100.0 : static_cast<double>(received) * 100.0 / length;
  figures.speed = elapsedMs == 0 ? 0.0 : static_cast<double>(received) / elapsedMs;
  double share = length == 0 ? 100.0 : static_cast<double>(received) / length * 100.0;
  if (share < 0) share = 0;
  if (share > 100) share = 100;
  figures.barPosition = static_cast<int>(share);
  return figures;
}

bool progressDue(bool first, uint32_t now, uint32_t lastUpdate) {
  // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFF00 to 0x00000100 gives
  // 512, which is due.
  return first || static_cast<uint32_t>(now - lastUpdate) > kProgressIntervalMs;
}

uint32_t bodyWaitMs(uint32_t quietMs, uint32_t stallLimit, bool unshown, uint32_t sinceUpdateMs) {
  if (quietMs >= stallLimit) return 0;
  uint32_t wait = stallLimit - quietMs;
  if (unshown) {
    // One millisecond more than the rest of the interval, since progressDue needs strictly more
    // than 500: at 499 the wait is 2, at 500 it is 1.
    uint32_t due = sinceUpdateMs >= kProgressIntervalMs ? 1 : kProgressIntervalMs + 1 - sinceUpdateMs;
    if (due < wait) wait = due;
  }
  return wait;
}

uint32_t stallLimitMs(int configured) {
  // The sign is tested before the cast; -1 would otherwise become a limit of about 49 days.
  return configured > 0 ? static_cast<uint32_t>(configured) : kDefaultStallLimitMs;
}

uint32_t responseLimitMs(int configured) {
  return configured > 0 ? static_cast<uint32_t>(configured) : kDefaultResponseLimitMs;
}

uint32_t lengthLimitMs(int configured) {
  return configured > 0 ? static_cast<uint32_t>(configured) : kDefaultLengthLimitMs;
}

bool isRedirectStatus(uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string resolveReference(const std::string& base, const std::string& reference) {
  UrlParts b = splitUrl(base);
  UrlParts r = splitUrl(reference);
  UrlParts t;
  if (r.hasScheme) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = removeDotSegments(r.path);
        } else if (b.hasAuthority && b.path.empty()) {
          t.path = removeDotSegments("/" + r.path);
        } else {
          size_t slash = b.path.rfind('/');
          // The reference replaces what follows the last slash of the base path: "/a/b/latest" and
          // "../c/x.gz" make "/a/b/../c/x.gz", then "/a/c/x.gz".
          t.path = removeDotSegments((slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
  }
  // The fragment comes from the reference alone; one in the base is dropped.
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;

  std::string url;
  if (t.hasScheme) url += t.scheme + ":";
  if (t.hasAuthority) url += "//" + t.authority;
  url += t.path;
  // The flag decides, not the text, so an empty query keeps its question mark.
  if (t.hasQuery) url += "?" + t.query;
  if (t.hasFragment) url += "#" + t.fragment;
  return url;
}

bool isFollowableUrl(const std::string& url) {
  UrlParts parts = splitUrl(url);
  std::string scheme = lowerCase(parts.scheme);
  return parts.hasScheme && (scheme == "http" || scheme == "https") && parts.hasAuthority && !parts.authority.empty();
}
