/*
 * Lists the entries of a zip archive and unpacks them one at a time. readZipDirectory finds the
 * end record from the back of the file, follows it to the central directory and turns each record
 * there into a ZipEntry. readZipEntry takes such an entry, finds its data through the local header
 * and streams the bytes through a CRC to the callback. Both move the position of the shared FILE,
 * so the callback must not move it while an entry is being read.
 */
#include "tools/mediabuild/zip_reader.h"

#include "media/crc32.h"
#include "tools/mediabuild/file_io.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
// The end record (22 bytes) may be followed by a comment of up to 65535 bytes.
constexpr int64_t kEndSearch = 22 + 65535;
constexpr size_t kChunk = 64 * 1024;

// Putting the values together from single bytes works at any alignment and on any byte order.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// A short read counts as failure, so callers do not go on with a partly filled buffer.
bool readAt(std::FILE* file, int64_t offset, void* buffer, size_t size) {
  return seekFile(file, offset) && std::fread(buffer, 1, size, file) == size;
}

}  // namespace

bool readZipDirectory(std::FILE* file, int64_t fileSize, std::vector<ZipEntry>& entries, std::string& error) {
  entries.clear();
  // Only the last 65557 bytes, or the whole of a smaller file, can hold the end record, so no more
  // is loaded.
  int64_t tail = fileSize < kEndSearch ? fileSize : kEndSearch;
  std::vector<unsigned char> end(static_cast<size_t>(tail));
  if (tail < 22 || !readAt(file, fileSize - tail, end.data(), end.size())) {
    error = "not a zip archive (too short)";
    return false;
  }
  int64_t at = -1;
  // The search starts 22 bytes before the end, so a match has its whole record inside the buffer.
  // Going backwards, the match nearest the end of the file wins.
  for (int64_t i = tail - 22; i >= 0; --i)
    if (le32(&end[static_cast<size_t>(i)]) == kEndOfDirectory) {
      at = i;
      break;
    }
  if (at < 0) {
    error = "not a zip archive (no end of central directory)";
    return false;
  }
  const unsigned char* e = &end[static_cast<size_t>(at)];
  uint64_t count = le16(e + 10), directorySize = le32(e + 12), directoryOffset = le32(e + 16);
  // Turns the buffer position into a file offset: with 100000 bytes, a tail of 65557 and a match
  // at 65535, the record is at 99978.
  int64_t endOffset = fileSize - tail + at;
  // ZIP64: the locator just before the end record names the ZIP64 end record.
  if (endOffset >= 20) {
    unsigned char locator[20];
    // A missing locator is no error: the archive is then a plain one and the 32-bit values stand.
    if (readAt(file, endOffset - 20, locator, sizeof locator) && le32(locator) == kZip64Locator) {
      unsigned char record[56];
      uint64_t recordOffset = le64(locator + 8);
      if (recordOffset > static_cast<uint64_t>(fileSize) ||
          !readAt(file, static_cast<int64_t>(recordOffset), record, sizeof record) ||
          le32(record) != kZip64EndOfDirectory) {
        error = "damaged ZIP64 end of central directory";
        return false;
      }
      count = le64(record + 32);
      directorySize = le64(record + 40);
      directoryOffset = le64(record + 48);
    }
  }
  // An entry takes at least 46 bytes, so a directory of 460 bytes with a count above 11 is refused
  // before any entry is parsed.
  if (directoryOffset + directorySize > static_cast<uint64_t>(fileSize) || count > directorySize / 46 + 1) {
    error = "damaged central directory";
    return false;
  }
  std::vector<unsigned char> directory(static_cast<size_t>(directorySize));
  if (directorySize > 0 && !readAt(file, static_cast<int64_t>(directoryOffset), directory.data(), directory.size())) {
    error = "cannot read the central directory";
    return false;
  }
  size_t pos = 0;
  for (uint64_t n = 0; n < count; ++n) {
    if (pos + 46 > directory.size() || le32(&directory[pos]) != kDirectoryEntry) {
      error = "damaged central directory entry " + std::to_string(n);
      return false;
    }
    const unsigned char* d = &directory[pos];
    ZipEntry entry;
    uint16_t madeBy = le16(d + 4);
    entry.flags = le16(d + 8);
    entry.method = le16(d + 10);
    entry.crc = le32(d + 16);
    entry.compressedSize = le32(d + 20);
    entry.size = le32(d + 24);
    size_t nameLength = le16(d + 28), extraLength = le16(d + 30), commentLength = le16(d + 32);
    uint32_t external = le32(d + 38);
    entry.localHeaderOffset = le32(d + 42);
    // The name and extra field are read straight from the buffer below, so their full extent has
    // to be checked first.
    if (pos + 46 + nameLength + extraLength + commentLength > directory.size()) {
      error = "damaged central directory entry " + std::to_string(n);
      return false;
    }
    entry.name.assign(reinterpret_cast<const char*>(d + 46), nameLength);
    // ZIP64 extra field: the 64-bit values of the fields that read all ones, in order.
    const unsigned char* x = d + 46 + nameLength;
    for (size_t i = 0; i + 4 <= extraLength;) {
      uint16_t id = le16(x + i), length = le16(x + i + 2);
      // An extra field that runs past the end stops the walk but does not reject the entry.
      if (i + 4 + length > extraLength) break;
      if (id == 0x0001) {
        const unsigned char* v = x + i + 4;
        size_t left = length;
        auto take = [&](uint64_t& field) {
          // A field that is not all ones has no 64-bit value stored, so nothing is consumed for
          // it. If only the offset is all ones, the first 8 bytes belong to the offset.
          if (field != 0xFFFFFFFFu || left < 8) return;
          field = le64(v);
          v += 8;
          left -= 8;
        };
        // The order of these calls is the order of the values in the field; swapping them would
        // mix up the sizes.
        take(entry.size);
        take(entry.compressedSize);
        take(entry.localHeaderOffset);
      }
      i += 4 + length;
    }
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    // Made on Unix (3): the high half of the external attributes is the mode.
    entry.symbolicLink = (madeBy >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
    entries.push_back(entry);
    pos += 46 + nameLength + extraLength + commentLength;
  }
  return true;
}

// The size and CRC can be judged only after the last chunk, so `write` may already have received
// bytes when this returns false. The caller has to discard that output.
bool readZipEntry(std::FILE* file, const ZipEntry& entry, const std::function<bool(const char*, size_t)>& write,
                  std::string& error) {
  // Bit 0 of the flags marks an encrypted entry.
  if (entry.flags & 1) {
    error = "entry \"" + entry.name + "\" is encrypted";
    return false;
  }
  if (entry.method != 0 && entry.method != 8) {
    error = "entry \"" + entry.name + "\" uses compression method " + std::to_string(entry.method) +
            " (only stored and deflated entries are read)";
    return false;
  }
  unsigned char local[30];
  if (!readAt(file, static_cast<int64_t>(entry.localHeaderOffset), local, sizeof local) || le32(local) != kLocalHeader) {
    error = "entry \"" + entry.name + "\": damaged local header";
    return false;
  }
  // The name and extra lengths come from the local header, since its extra field may differ in
  // length from the directory's. With 8 and 20 bytes, the data starts 58 bytes after the header's
  // offset.
  int64_t data = static_cast<int64_t>(entry.localHeaderOffset) + 30 + le16(local + 26) + le16(local + 28);
  if (!seekFile(file, data)) {
    error = "entry \"" + entry.name + "\": cannot seek to its data";
    return false;
  }
  std::vector<char> in(kChunk), out(kChunk);
  uint32_t crc = crcInit();
  uint64_t produced = 0, left = entry.compressedSize;
  auto deliver = [&](const char* bytes, size_t count) {
    crc = crcUpdate(crc, bytes, count);
    produced += count;
    // The size is tested before the chunk is passed on, so `write` never gets more than
    // `entry.size` bytes in total.
    return produced <= entry.size && write(bytes, count);
  };
  if (entry.method == 0) {
    while (left > 0) {
      size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
      if (std::fread(in.data(), 1, want, file) != want) {
        error = "entry \"" + entry.name + "\" is cut short";
        return false;
      }
      if (!deliver(in.data(), want)) {
        // `produced` tells the two failures apart: if it is within the size, `write` refused the
        // chunk and its own `error` is kept.
        if (produced > entry.size) error = "entry \"" + entry.name + "\" is longer than its size";
        return false;
      }
      left -= want;
    }
  } else {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate, because zip entries carry no zlib header or
    // trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      error = "zlib: inflateInit2 failed";
      return false;
    }
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z.avail_in == 0) {
        size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
        if (want == 0 || std::fread(in.data(), 1, want, file) != want) {
          inflateEnd(&z);
          error = "entry \"" + entry.name + "\" is cut short";
          return false;
        }
        left -= want;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(want);
      }
      // Each pass offers the whole output buffer again, so `got` is what this call produced. It
      // can be 0 when inflate has only taken in input.
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        inflateEnd(&z);
        error = "entry \"" + entry.name + "\": damaged deflate data";
        return false;
      }
      size_t got = out.size() - z.avail_out;
      if (got > 0 && !deliver(out.data(), got)) {
        // zlib's state is released on each way out of the loop, here before the early return.
        inflateEnd(&z);
        if (produced > entry.size) error = "entry \"" + entry.name + "\" is longer than its size";
        return false;
      }
    }
    inflateEnd(&z);
  }
  // Only a shortfall can be found here, as surplus bytes were already stopped in `deliver`.
  if (produced != entry.size) {
    error = "entry \"" + entry.name + "\": " + std::to_string(produced) + " bytes instead of " + std::to_string(entry.size);
    return false;
  }
  if (crcFinal(crc) != entry.crc) {
    error = "entry \"" + entry.name + "\": CRC-32 mismatch";
    return false;
  }
  return true;
}
