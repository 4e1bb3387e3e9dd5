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

}  // namespace

bool parseSha256Text(const std::string& text, Sha256Digest& digest) {
  if (text.size() != 2 * digest.size()) return false;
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
  if (!digestText.empty()) return parseSha256Text(digestText, digest) ? ArchiveCheck::Digest : ArchiveCheck::Malformed;
  return unverified != 0 ? ArchiveCheck::Unverified : ArchiveCheck::Missing;
}

DownloadFigures downloadFigures(uint32_t received, uint32_t length, uint32_t elapsedMs) {
  DownloadFigures figures;
  figures.receivedMb = received / kMegabyte;
  figures.totalMb = length / kMegabyte;
  figures.percent = length == 0 ? 100.0 : static_cast<double>(received) * 100.0 / length;
  figures.speed = elapsedMs == 0 ? 0.0 : static_cast<double>(received) / elapsedMs;
  double share = length == 0 ? 100.0 : static_cast<double>(received) / length * 100.0;
  if (share < 0) share = 0;
  if (share > 100) share = 100;
  figures.barPosition = static_cast<int>(share);
  return figures;
}

bool progressDue(bool first, uint32_t now, uint32_t lastUpdate) {
  return first || static_cast<uint32_t>(now - lastUpdate) > kProgressIntervalMs;
}

uint32_t stallLimitMs(int configured) {
  return configured > 0 ? static_cast<uint32_t>(configured) : kDefaultStallLimitMs;
}
