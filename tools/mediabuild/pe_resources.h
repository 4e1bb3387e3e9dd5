// The resource tree of a PE image (the three levels type, name, language of
// the resource directory), read into a flat list and written back as one
// section's contents. Pure: bytes in, bytes out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Resource types by their published numbers.
constexpr uint16_t kResourceTypeIcon = 3;        // RT_ICON
constexpr uint16_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON
constexpr uint16_t kResourceTypeVersion = 16;    // RT_VERSION
constexpr uint16_t kResourceTypeManifest = 24;   // RT_MANIFEST

// A type or name: a 16-bit id, or a UTF-16 name when `name` is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& o) const { return id == o.id && name == o.name; }
};

inline ResourceKey resourceId(uint16_t id) { return ResourceKey{id, {}}; }

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::string data;
};

// Maps an RVA range to the bytes of an image as laid out in its file.
struct ImageView {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  struct Section {
    uint32_t rva = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
  };
  std::vector<Section> sections;
  // The file bytes of [rva, rva + length) when they lie in one section's raw
  // data; nullptr otherwise.
  const uint8_t* at(uint32_t rva, uint32_t length) const;
};

// Reads the tree whose root lies at `rootRva`. False with `problem` (a phrase)
// when an offset leaves the image, a level is missing or the tree is deeper
// than three levels.
bool readResourceTree(const ImageView& image, uint32_t rootRva, std::vector<ResourceEntry>& entries,
                      std::string& problem);

// The section contents for `entries` placed at `sectionRva`: the directories
// (named entries first, then ids, each ascending), the data entries, the names,
// then every datum on an 8-byte boundary.
std::string writeResourceTree(const std::vector<ResourceEntry>& entries, uint32_t sectionRva);

// The first entry of that type and name (any language); nullptr when none.
const ResourceEntry* findResource(const std::vector<ResourceEntry>& entries, uint16_t type, uint16_t name);
