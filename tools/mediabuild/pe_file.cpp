/*
 * Reads the headers and the certificate table of a PE image through an open FILE. readFileLayout
 * comes first: it grows a buffer of leading bytes until the section table is in it, then fills the
 * PeLayout from which the machine type and the certificate directory are located. That directory
 * in turn tells readCertificateEntries where to walk. Each function that reads the file seeks
 * first, so callers need not keep the position, but they find it moved afterwards.
 */
#include "tools/mediabuild/pe_file.h"

#include "base/little_endian.h"
#include "media/pe_layout.h"
#include "tools/mediabuild/file_io.h"

#include <vector>

namespace {

uint64_t le(const std::vector<uint8_t>& b, uint64_t at, int width) {
  return width == 2 ? readLe16(b.data() + at) : readLe32(b.data() + at);
}

// How many leading bytes the headers need, judged from the bytes at hand:
// first the DOS header, then the PE signature and file header, then the
// whole section table.
uint64_t headerBytesNeeded(const std::vector<uint8_t>& b) {
  // A result above b.size() asks the caller to come back with more bytes; each later field is read
  // only once b is long enough to hold it.
  if (b.size() < pe::kDosHeaderSize) return pe::kDosHeaderSize;
  uint64_t e = le(b, pe::kPeOffsetAt, 4);
  if (b.size() < e + pe::kSectionTableAt) return e + pe::kSectionTableAt;
  // With the PE format's sizes, a header at 128, a 240-byte optional header and 5 sections need
  // 128 + 24 + 240 + 5 * 40 = 592 bytes.
  return e + pe::kSectionTableAt + le(b, e + pe::kOptionalHeaderSizeAt, 2) +
         le(b, e + pe::kSectionCountAt, 2) * pe::kSectionHeaderSize;
}

}  // namespace

bool readFileLayout(std::FILE* file, int64_t fileSize, const std::string& path, PeLayout& layout,
                    std::string& error) {
  std::vector<uint8_t> head;
  uint64_t size = static_cast<uint64_t>(fileSize);
  uint64_t want = size < 4096 ? size : 4096;
  // The first read covers the DOS header, or the whole of a shorter file. After that the buffer
  // grows at most twice, once to reach the file header and once for the section table, so four
  // rounds are enough.
  for (int round = 0; round < 4; ++round) {
    if (want > head.size()) {
      size_t at = head.size();
      head.resize(want);
      if (!seekFile(file, at) || std::fread(head.data() + at, 1, head.size() - at, file) != head.size() - at) {
        error = path + ": cannot read";
        return false;
      }
    }
    uint64_t need = headerBytesNeeded(head);
    // When the headers claim more than the file has, the loop ends with the whole file in `head`,
    // and readPeLayout finds the problem to report.
    if (need <= head.size() || head.size() == size) break;
    want = need < size ? need : size;
  }
  std::string problem;
  if (!readPeLayout(head.data(), head.size(), layout, problem)) {
    error = path + ": " + problem;
    return false;
  }
  return true;
}

bool readFileMachine(std::FILE* file, const PeLayout& layout, uint16_t& machine) {
  uint8_t field[2];
  if (!seekFile(file, static_cast<int64_t>(layout.peOffset) + pe::kMachineAt) || std::fread(field, 1, 2, file) != 2) return false;
  machine = readLe16(field);
  return true;
}

void parseCertificateDirectory(const uint8_t* optionalHeader, uint64_t size, int64_t headerOffset,
                               CertificateDirectory& out) {
  out = CertificateDirectory();
  if (size < 2) return;
  uint16_t magic = readLe16(optionalHeader);
  // The directories follow NumberOfRvaAndSizes, whose place depends on the
  // width of the image base and the stack and heap sizes.
  uint64_t countAt = magic == pe::kPe32Magic       ? pe::kDirectoryCountAtPe32
                     : magic == pe::kPe32PlusMagic ? pe::kDirectoryCountAtPe32Plus
                                                   : 0;
  // The count must be at hand before it is read, and it must exceed the directory's index: a count
  // of 4 covers directories 0 to 3 only.
  if (countAt == 0 || size < countAt + pe::kDirectoryCountSize ||
      readLe32(optionalHeader + countAt) <= static_cast<uint32_t>(pe::kCertificateDirectory))
    return;
  uint64_t entryAt = countAt + pe::kDirectoryCountSize + pe::kCertificateDirectory * pe::kDataDirectorySize;
  // In a PE32 header the count is at 92, so directory 4 starts at 92 + 4 + 4 * 8 = 128 and 136
  // bytes are needed.
  if (size < entryAt + pe::kDataDirectorySize) return;
  out.entryOffset = headerOffset + static_cast<int64_t>(entryAt);
  out.tableOffset = readLe32(optionalHeader + entryAt);
  out.tableSize = readLe32(optionalHeader + entryAt + pe::kDirectorySizeAt);
}

bool readCertificateDirectory(std::FILE* file, const std::string& path, const PeLayout& layout,
                              CertificateDirectory& out, std::string& error) {
  out = CertificateDirectory();
  int64_t at = static_cast<int64_t>(layout.peOffset) + pe::kOptionalHeaderAt;
  if (layout.optionalHeaderSize <= 0) return true;
  std::vector<uint8_t> header(static_cast<size_t>(layout.optionalHeaderSize));
  if (!seekFile(file, at)) {
    error = path + ": cannot read";
    return false;
  }
  // The last section header lies after the optional header, so a file that
  // passed readFileLayout holds all of it.
  size_t got = std::fread(header.data(), 1, header.size(), file);
  if (std::ferror(file)) {
    error = path + ": cannot read";
    return false;
  }
  // Only the bytes really read are passed on, so a short read leaves `out` empty instead of
  // decoding the zeros behind them.
  parseCertificateDirectory(header.data(), got, at, out);
  return true;
}

bool readCertificateEntries(std::FILE* file, int64_t fileSize, const CertificateDirectory& dir,
                            std::vector<CertificateEntry>& entries, std::string& problem) {
  entries.clear();
  // Summed in 64 bits, as two large 32-bit fields would wrap and slip under the file size.
  int64_t end = static_cast<int64_t>(dir.tableOffset) + dir.tableSize;
  if (end > fileSize) {
    problem = "reaches past the end of the file (" + std::to_string(fileSize) + " bytes)";
    return false;
  }
  // This also guarantees that the loop runs at least once, so success means at least one entry.
  if (dir.tableSize < pe::kCertificateHeaderSize) {
    problem = "too small to hold a certificate";
    return false;
  }
  constexpr int64_t align = pe::kCertificateAlignment;
  // The step uses the entry just pushed: a length of 1001 moves `at` by 1008. Leftover bytes too
  // few for another header end the walk without an error.
  for (int64_t at = dir.tableOffset; at + pe::kCertificateHeaderSize <= end;
       at += (static_cast<int64_t>(entries.back().length) + align - 1) / align * align) {
    if (entries.size() == kMaxCertificateEntries) {
      problem = "holds more than " + std::to_string(kMaxCertificateEntries) + " certificates";
      return false;
    }
    uint8_t head[pe::kCertificateHeaderSize];
    if (!seekFile(file, at) || std::fread(head, 1, sizeof head, file) != sizeof head) {
      problem = "cannot be read";
      return false;
    }
    CertificateEntry entry;
    entry.offset = at;
    entry.length = readLe32(head);
    entry.revision = readLe16(head + pe::kCertificateRevisionAt);
    entry.type = readLe16(head + pe::kCertificateTypeAt);
    // The lower bound keeps the walk moving, since a length of 0 would read the same header again.
    // On failure `entries` keeps those accepted so far.
    if (entry.length < pe::kCertificateHeaderSize || entry.length > end - at) {
      problem = "has a certificate at offset " + std::to_string(at) + " that claims " + std::to_string(entry.length) +
                " bytes, of " + std::to_string(end - at) + " left in the table";
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}
