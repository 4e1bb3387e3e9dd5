// Icon files (.ico) and the resources that carry them: one RT_GROUP_ICON
// directory and one RT_ICON per image. Pure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
  uint8_t width = 0, height = 0;  // 0 stands for 256
  uint8_t colorCount = 0, reserved = 0;
  uint16_t planes = 0, bitCount = 0;
  std::string data;  // a DIB without file header, or a whole PNG file
  bool png() const { return data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }
};

// Reads an icon file: the directory (reserved 0, type 1, at least one image)
// and each image, which must be a PNG or begin with a BITMAPINFOHEADER.
// False with `problem`, e.g. "not an icon file (no icon directory)".
bool parseIconFile(const std::string& bytes, std::vector<IconImage>& images, std::string& problem);

// The RT_GROUP_ICON data for `images`, whose RT_ICON resources get the ids
// firstId, firstId + 1, ...; the entries keep the file's fields.
std::string groupIconData(const std::vector<IconImage>& images, uint16_t firstId);

// One image as the group names it, for reports.
struct GroupIconEntry {
  uint8_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t bytes = 0;
  uint16_t id = 0;
};

// The entries of RT_GROUP_ICON data; false when it is malformed.
bool parseGroupIcon(const std::string& data, std::vector<GroupIconEntry>& entries);
