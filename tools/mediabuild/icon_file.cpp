/*
 * Converts between the two directory layouts of an icon: the file form, whose 16-byte entries end
 * in a 32-bit offset, and the resource form, whose 14-byte entries end in a 16-bit id. Parsing a
 * file yields images that own copies of their bytes, from which the resource directory is written;
 * the last function reads such a directory back. Both parsers compare the entry count with the
 * data size before they touch an entry.
 */
#include "tools/mediabuild/icon_file.h"

#include "base/little_endian.h"

namespace {

constexpr size_t kDirectory = 6;
constexpr size_t kFileEntry = 16;
constexpr size_t kGroupEntry = 14;
constexpr uint32_t kBitmapInfoHeader = 40;

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A BITMAPINFOHEADER (or one of its longer successors) with one plane.
bool bitmapHeader(const std::string& data) {
  // At least 40 bytes must be there before the size field at offset 0 and the plane count at
  // offset 12 are read.
  if (data.size() < kBitmapInfoHeader) return false;
  uint32_t size = readLe32(bytesOf(data));
  bool known = size == kBitmapInfoHeader || size == 52 || size == 56 || size == 108 || size == 124;
  return known && size <= data.size() && readLe16(bytesOf(data) + 12) == 1;
}

}  // namespace

bool parseIconFile(const std::string& bytes, std::vector<IconImage>& images, std::string& problem) {
  images.clear();
  const uint8_t* b = bytesOf(bytes);
  if (bytes.size() < kDirectory || readLe16(b) != 0 || readLe16(b + 2) != 1) {
    problem = "not an icon file (no icon directory)";
    return false;
  }
  size_t count = readLe16(b + 4);
  if (count == 0) {
    problem = "not an icon file (it holds no image)";
    return false;
  }
  if (kDirectory + count * kFileEntry > bytes.size()) {
    problem = "not an icon file (its directory of " + std::to_string(count) + " images is cut short)";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = b + kDirectory + i * kFileEntry;
    // Held in 64 bits so that offset + size cannot wrap: two large 32-bit values could otherwise
    // add up to a small sum and pass the range test.
    uint64_t size = readLe32(e + 8), offset = readLe32(e + 12);
    std::string which = "image " + std::to_string(i + 1);
    // Image data may not overlap the directory: with 2 images the smallest offset accepted is 6 +
    // 2 * 16 = 38.
    if (size == 0 || offset < kDirectory + count * kFileEntry || offset + size > bytes.size()) {
      problem = "not an icon file (" + which + " lies outside the file)";
      return false;
    }
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colorCount = e[2];
    image.reserved = e[3];
    image.planes = readLe16(e + 4);
    image.bitCount = readLe16(e + 6);
    image.data = bytes.substr(offset, size);
    // A failure here leaves the images before this one in `images`, so the list is complete only
    // when the result is true.
    if (!image.png() && !bitmapHeader(image.data)) {
      problem = "not an icon file (" + which + " is neither a PNG nor a bitmap)";
      return false;
    }
    images.push_back(std::move(image));
  }
  return true;
}

std::string groupIconData(const std::vector<IconImage>& images, uint16_t firstId) {
  std::string out;
  appendLe(out, 0, 2);
  appendLe(out, 1, 2);
  appendLe(out, images.size(), 2);
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& m = images[i];
    out.push_back(static_cast<char>(m.width));
    out.push_back(static_cast<char>(m.height));
    out.push_back(static_cast<char>(m.colorCount));
    out.push_back(static_cast<char>(m.reserved));
    appendLe(out, m.planes, 2);
    appendLe(out, m.bitCount, 2);
    appendLe(out, m.data.size(), 4);
    // Ids follow the order of `images`, so the RT_ICON resources have to be numbered in the same
    // order: firstId 5 with three images gives 5, 6 and 7.
    appendLe(out, firstId + i, 2);
  }
  return out;
}

bool parseGroupIcon(const std::string& data, std::vector<GroupIconEntry>& entries) {
  entries.clear();
  const uint8_t* b = bytesOf(data);
  // Only the type word is checked, not the reserved word before it, and a count of 0 is accepted:
  // the result is then true with no entries.
  if (data.size() < kDirectory || readLe16(b + 2) != 1) return false;
  size_t count = readLe16(b + 4);
  if (kDirectory + count * kGroupEntry > data.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = b + kDirectory + i * kGroupEntry;
    entries.push_back({e[0], e[1], readLe16(e + 6), readLe32(e + 8), readLe16(e + 12)});
  }
  return true;
}
