// A small reader of .zip archives over zlib: the central directory (ZIP64
// included), stored and deflated entries, data descriptors (the sizes come
// from the central directory), every entry's CRC-32 checked. Enough for the
// runtime archives that vendors publish; no encryption, no other methods.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;  // as stored ("jdk8u392-b08-jre/bin/java.exe"), UTF-8 or CP437
  bool directory = false;
  bool symbolicLink = false;  // a Unix link (external attributes)
  uint16_t method = 0;        // 0 stored, 8 deflated
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeaderOffset = 0;
};

// Reads the central directory of `file` (of `fileSize` bytes). False with
// `error` = "<why>" (without the path).
bool readZipDirectory(std::FILE* file, int64_t fileSize, std::vector<ZipEntry>& entries, std::string& error);

// Hands the entry's uncompressed bytes to `write` in chunks; checks the size
// and the CRC-32. False with `error` naming the problem, or when `write`
// returns false (then `error` stays as `write` left it).
bool readZipEntry(std::FILE* file, const ZipEntry& entry, const std::function<bool(const char*, size_t)>& write,
                  std::string& error);
