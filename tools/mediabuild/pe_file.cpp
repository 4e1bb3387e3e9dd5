#include "tools/mediabuild/pe_file.h"

#include "base/little_endian.h"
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
  if (b.size() < 64) return 64;
  uint64_t e = le(b, 60, 4);
  if (b.size() < e + 24) return e + 24;
  return e + 24 + le(b, e + 20, 2) + le(b, e + 6, 2) * 40;
}

}  // namespace

bool readFileLayout(std::FILE* file, int64_t fileSize, const std::string& path, PeLayout& layout,
                    std::string& error) {
  std::vector<uint8_t> head;
  uint64_t size = static_cast<uint64_t>(fileSize);
  uint64_t want = size < 4096 ? size : 4096;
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
