// SHA-256 (FIPS 180-4) for the builder, which runs on any host: the digest of
// a runtime archive that the launcher downloads and checks with Windows' own
// implementation.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
  std::array<uint32_t, 8> state;
  std::array<uint8_t, 64> block;
  size_t blockUsed = 0;
  uint64_t totalBytes = 0;
};

void sha256Init(Sha256& hash);
void sha256Update(Sha256& hash, const void* bytes, size_t count);
std::array<uint8_t, 32> sha256Final(Sha256& hash);

// The 64 lower-case hexadecimal digits of a digest.
std::string sha256Hex(const std::array<uint8_t, 32>& digest);

// SHA-256 of a whole file, read in chunks. False with `error` =
// "PATH: cannot open (reason)" or "PATH: cannot read (reason)".
bool sha256File(const std::string& path, std::string& hexDigest, std::string& error);
