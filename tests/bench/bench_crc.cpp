// crcUpdate against the plain byte-wise CRC-32 (the classic 256-entry table,
// one byte per step) over the same 200 MiB buffer, built for i686 and run under
// Wine like the launcher. The two are timed alternately, pair by pair, in the
// 16384-byte pieces of the integrity check; each pair gives the factor
// byte-wise time / crcUpdate time. Prints one line per pair and a summary
// with the spread (quartiles and range). Exit status: 0 when the median factor
// is at least kGoal, 3 when it is not, 1 when the two checksums disagree.
// Usage: bench_crc [PAIRS]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crc32.h"

namespace {

constexpr size_t kBytes = size_t{200} << 20;
constexpr size_t kPiece = 16384;
constexpr double kGoal = 15.0;

uint32_t gTable[256];

void buildTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    gTable[n] = c;
  }
}

// noinline: each loop is timed as the separate function it would be in a program.
__attribute__((noinline)) uint32_t bytewiseUpdate(uint32_t reg, const unsigned char* p, size_t count) {
  while (count--) reg = gTable[(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t bytewiseCrc(const std::vector<unsigned char>& d) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t at = 0; at < d.size(); at += kPiece)
    reg = bytewiseUpdate(reg, d.data() + at, std::min(kPiece, d.size() - at));
  return ~reg;
}

uint32_t launcherCrc(const std::vector<unsigned char>& d) {
  uint32_t reg = crcInit();
  for (size_t at = 0; at < d.size(); at += kPiece) reg = crcUpdate(reg, d.data() + at, std::min(kPiece, d.size() - at));
  return crcFinal(reg);
}

double seconds(uint32_t (*crc)(const std::vector<unsigned char>&), const std::vector<unsigned char>& d,
               uint32_t& result) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  result = crc(d);
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = argc > 1 ? std::atoi(argv[1]) : 10;
  if (pairs < 1) pairs = 1;
  buildTable();
  const unsigned char check[] = "123456789";
  std::vector<unsigned char> nine(check, check + 9);
  if (bytewiseCrc(nine) != 0xCBF43926u || launcherCrc(nine) != 0xCBF43926u) {
    std::fprintf(stderr, "check value 123456789 wrong: byte-wise %08X, crcUpdate %08X\n",
                 static_cast<unsigned>(bytewiseCrc(nine)), static_cast<unsigned>(launcherCrc(nine)));
    return 1;
  }
  std::vector<unsigned char> d(kBytes);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& v : d) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    v = static_cast<unsigned char>(x >> 24);
  }

  const double mib = static_cast<double>(kBytes) / (1 << 20);
  std::vector<double> factors;
  uint32_t ours = 0, plain = 0;
  seconds(launcherCrc, d, ours);  // one untimed round each: page faults and caches
  seconds(bytewiseCrc, d, plain);
  for (int i = 0; i < pairs; ++i) {
    double t_ours = seconds(launcherCrc, d, ours);
    double t_plain = seconds(bytewiseCrc, d, plain);
    if (ours != plain) {
      std::fprintf(stderr, "crcUpdate %08X and byte-wise %08X disagree\n", static_cast<unsigned>(ours),
                   static_cast<unsigned>(plain));
      return 1;
    }
    factors.push_back(t_plain / t_ours);
    std::printf("pair %2d  crcUpdate %7.0f MiB/s  byte-wise %7.0f MiB/s  factor %.2f\n", i + 1, mib / t_ours,
                mib / t_plain, t_plain / t_ours);
  }
  std::sort(factors.begin(), factors.end());
  // Quantiles by linear interpolation between the sorted values (the inclusive method).
  auto quantile = [&factors](double q) {
    double at = q * static_cast<double>(factors.size() - 1);
    size_t low = static_cast<size_t>(at);
    size_t high = std::min(low + 1, factors.size() - 1);
    return factors[low] + (factors[high] - factors[low]) * (at - static_cast<double>(low));
  };
  double median = quantile(0.5);
  std::printf("factor byte-wise time / crcUpdate time over %d pairs: median %.2f, quartiles %.2f to %.2f, "
              "range %.2f to %.2f; goal >= %.0f: %s (folding %s)\n",
              pairs, median, quantile(0.25), quantile(0.75), factors.front(), factors.back(), kGoal,
              median >= kGoal ? "met" : "MISSED", crcFoldingAvailable() ? "used" : "not available");
  return median >= kGoal ? 0 : 3;
}
