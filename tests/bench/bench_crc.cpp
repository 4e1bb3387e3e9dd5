// Throughput of crcUpdate against zlib's crc32 over the same 200 MiB in memory,
// once in the 16384-byte pieces of the integrity check and once in one call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "media/crc32.h"

namespace {

constexpr size_t kBytes = size_t{200} << 20;

const std::vector<unsigned char>& data() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(kBytes);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& v : b) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = static_cast<unsigned char>(x);
    }
    return b;
  }();
  return bytes;
}

uint32_t launcherCrc(const std::vector<unsigned char>& d, size_t piece) {
  uint32_t reg = crcInit();
  for (size_t at = 0; at < d.size(); at += piece) reg = crcUpdate(reg, d.data() + at, std::min(piece, d.size() - at));
  return crcFinal(reg);
}

uint32_t zlibCrc(const std::vector<unsigned char>& d, size_t piece) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < d.size(); at += piece)
    crc = crc32(crc, d.data() + at, static_cast<uInt>(std::min(piece, d.size() - at)));
  return static_cast<uint32_t>(crc);
}

void BM_crcUpdate(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(launcherCrc(d, static_cast<size_t>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void BM_zlibCrc32(benchmark::State& state) {
  const auto& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(zlibCrc(d, static_cast<size_t>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

// The machine is shared: the fastest repetition is the figure least disturbed by others.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_crcUpdate)->Arg(16384)->Arg(kBytes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_zlibCrc32)->Arg(16384)->Arg(kBytes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char** argv) {
  // Both must compute the same checksum, or the comparison means nothing.
  if (launcherCrc(data(), 16384) != zlibCrc(data(), kBytes)) {
    std::fprintf(stderr, "crcUpdate and zlib crc32 disagree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
