#include "media/crc32.h"

#include <zlib.h>

#include <climits>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define CRC_HAS_FOLDING 1
#endif

// zlib's crc32 keeps the register complemented between calls; the register
// here is the raw one, so complement on the way in and out.
uint32_t crcInit() { return 0xFFFFFFFFu; }

uint32_t crcFinal(uint32_t reg) { return ~reg; }

uint32_t crcUpdateTable(uint32_t reg, const void* bytes, size_t count) {
  uLong crc = static_cast<uLong>(~reg & 0xFFFFFFFFu);
  auto* p = static_cast<const Bytef*>(bytes);
  while (count > 0) {
    uInt chunk = count > UINT_MAX ? UINT_MAX : static_cast<uInt>(count);
    crc = crc32(crc, p, chunk);
    p += chunk;
    count -= chunk;
  }
  return ~static_cast<uint32_t>(crc);
}

#ifdef CRC_HAS_FOLDING
namespace {

// Below this the folding does not pay (and it needs four blocks to start).
constexpr size_t kFoldingMinimum = 64;

// Folding constants for the reflected polynomial: x^(4*128+32) and
// x^(4*128-32) mod P (four blocks at a time), x^(128+32) and x^(128-32)
// (one block), x^64 mod P, then floor(x^64 / P) and P itself for the
// Barrett reduction; each bit-reflected and shifted left by one.
alignas(16) const uint64_t kFold4[2] = {0x0154442bd4u, 0x01c6e41596u};
alignas(16) const uint64_t kFold1[2] = {0x01751997d0u, 0x00ccaa009eu};
alignas(16) const uint64_t kFold64[2] = {0x0163cd6124u, 0};
alignas(16) const uint64_t kBarrett[2] = {0x01db710641u, 0x01f7011641u};

// One 128-bit lane folded forward over `by` and the next data block.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i by, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The raw register over count bytes, count a multiple of 16 and at least 64.
// The stack is realigned on entry: 32-bit Windows keeps it at 4 bytes only.
__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) uint32_t foldBlocks(uint32_t reg,
                                                                                   const unsigned char* p,
                                                                                   size_t count) {
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  p += 64;
  count -= 64;
  while (count >= 64) {
    x1 = fold(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x2 = fold(x2, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x3 = fold(x3, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x4 = fold(x4, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    count -= 64;
  }
  // Four lanes into one, then the remaining blocks one at a time.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  while (count >= 16) {
    x1 = fold(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    count -= 16;
  }
  // 128 bits to 64, then Barrett's reduction to 32.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x2r = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2r = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2r);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2r = _mm_and_si128(x1, low32);
  x2r = _mm_clmulepi64_si128(x2r, k, 0x10);
  x2r = _mm_and_si128(x2r, low32);
  x2r = _mm_clmulepi64_si128(x2r, k, 0x00);
  x1 = _mm_xor_si128(x1, x2r);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool askCpuid() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

}  // namespace

bool crcFoldingAvailable() {
  static const bool available = askCpuid();
  return available;
}

uint32_t crcUpdateFolding(uint32_t reg, const void* bytes, size_t count) {
  auto* p = static_cast<const unsigned char*>(bytes);
  if (count >= kFoldingMinimum) {
    size_t blocks = count & ~static_cast<size_t>(15);
    reg = foldBlocks(reg, p, blocks);
    p += blocks;
    count -= blocks;
  }
  return crcUpdateTable(reg, p, count);
}

uint32_t crcUpdate(uint32_t reg, const void* bytes, size_t count) {
  if (count >= kFoldingMinimum && crcFoldingAvailable()) return crcUpdateFolding(reg, bytes, count);
  return crcUpdateTable(reg, bytes, count);
}

#else

bool crcFoldingAvailable() { return false; }
uint32_t crcUpdateFolding(uint32_t reg, const void* bytes, size_t count) { return crcUpdateTable(reg, bytes, count); }
uint32_t crcUpdate(uint32_t reg, const void* bytes, size_t count) { return crcUpdateTable(reg, bytes, count); }

#endif
