/*
 * Converts between the resource section of a PE image and a flat list of entries. The section is a
 * tree of three levels, type, name and language, whose leaves point to the data. Reading walks it
 * from the root through a Reader, which checks each offset against the image, and copies every
 * datum into its entry. Writing sorts the entries into nested maps, fixes the offset of every part
 * in a first pass and fills the bytes in a second; both passes must visit the maps in the same
 * order.
 */
#include "tools/mediabuild/pe_resources.h"

#include "base/little_endian.h"

#include <algorithm>
#include <map>

namespace {

// In a key field this bit marks the offset of a name instead of an id; in a target field it marks
// a subdirectory instead of a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kDirectoryHeader = 16;
constexpr uint32_t kDirectoryEntry = 8;
constexpr uint32_t kDataEntry = 16;
// More entries than this in one directory, or in the whole tree, is no tree a
// resource compiler made; directories shared between levels could otherwise
// make a small file stand for billions of entries.
constexpr uint32_t kMaxEntriesPerDirectory = 4096;
constexpr size_t kMaxEntries = 65536;

// Offsets inside the tree count from its root, so at() adds `root`; the data entries alone hold
// RVAs. A method that returns null or false has already set `problem`, so callers just pass the
// failure on.
struct Reader {
  const ImageView& image;
  uint32_t root;
  std::string& problem;

  const uint8_t* at(uint32_t offset, uint32_t length) {
    const uint8_t* p = image.at(root + offset, length);
    if (!p) problem = "the resource tree points outside the image (offset " + std::to_string(offset) + ")";
    return p;
  }

  bool key(uint32_t field, ResourceKey& out) {
    out = ResourceKey();
    if (!(field & kHighBit)) {
      if (field > 0xFFFF) {
        problem = "the resource tree holds an id above 65535";
        return false;
      }
      out.id = static_cast<uint16_t>(field);
      return true;
    }
    // 0x80000120 refers to a name at offset 0x120: a 16-bit count of code units, then the units,
    // with no terminator.
    uint32_t offset = field & ~kHighBit;
    const uint8_t* length = at(offset, 2);
    if (!length) return false;
    uint32_t units = readLe16(length);
    const uint8_t* text = at(offset + 2, units * 2);
    if (!text) return false;
    for (uint32_t i = 0; i < units; ++i) out.name.push_back(static_cast<char16_t>(readLe16(text + 2 * i)));
    // An empty name is how a ResourceKey says that it is an id, so a named key without text would
    // turn into id 0.
    if (out.name.empty()) {
      problem = "the resource tree holds an empty name";
      return false;
    }
    return true;
  }

  // The entries of the directory at `offset`: (name field, target field).
  bool directory(uint32_t offset, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    out.clear();
    const uint8_t* head = at(offset, kDirectoryHeader);
    if (!head) return false;
    // Named and id entries are counted separately but stand in one array, the named ones first.
    // Two 16-bit counts can reach 131070, hence the sum in 32 bits and the limit below.
    uint32_t count = static_cast<uint32_t>(readLe16(head + 12)) + readLe16(head + 14);
    if (count > kMaxEntriesPerDirectory) {
      problem = "a resource directory claims " + std::to_string(count) + " entries";
      return false;
    }
    if (count == 0) return true;  // an empty directory may end the section
    const uint8_t* e = at(offset + kDirectoryHeader, count * kDirectoryEntry);
    if (!e) return false;
    for (uint32_t i = 0; i < count; ++i)
      out.emplace_back(readLe32(e + i * kDirectoryEntry), readLe32(e + i * kDirectoryEntry + 4));
    return true;
  }
};

// Named keys first, in code-unit order, then ids ascending.
bool keyLess(const ResourceKey& a, const ResourceKey& b) {
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  if (!a.name.empty()) return a.name < b.name;
  return a.id < b.id;
}

struct KeyOrder {
  bool operator()(const ResourceKey& a, const ResourceKey& b) const { return keyLess(a, b); }
};

void putLe(std::string& out, uint32_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// The first section whose range holds `rva` decides. The result is null if any of the bytes have
// no place in the file: with virtual size 0x3000 and raw size 0x1000, an address 0x2000 into the
// section exists only in memory. The pointer leads into the image's own bytes and lives as long as
// they do.
const uint8_t* ImageView::at(uint32_t rva, uint32_t length) const {
  for (const Section& s : sections) {
    uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva < s.rva || rva - s.rva >= extent) continue;
    uint64_t inSection = rva - s.rva;
    if (inSection + length > s.rawSize) return nullptr;
    uint64_t file = static_cast<uint64_t>(s.rawOffset) + inSection;
    if (file + length > size) return nullptr;
    return bytes + file;
  }
  return nullptr;
}

bool readResourceTree(const ImageView& image, uint32_t rootRva, std::vector<ResourceEntry>& entries,
                      std::string& problem) {
  entries.clear();
  Reader r{image, rootRva, problem};
  // One list per level, because an outer loop is still walking its list while the inner ones are
  // refilled.
  std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
  uint64_t dataBytes = 0;
  if (!r.directory(0, types)) return false;
  for (const auto& [typeField, typeTarget] : types) {
    // One entry serves the whole type: its type and name stay set while the inner loops change the
    // rest, and push_back stores a copy for each language.
    ResourceEntry entry;
    if (!r.key(typeField, entry.type)) return false;
    if (!(typeTarget & kHighBit)) {
      problem = "the resource tree has data at the type level";
      return false;
    }
    // A type or name whose directory is empty adds no entry, so it is gone once the list is
    // written back.
    if (!r.directory(typeTarget & ~kHighBit, names)) return false;
    for (const auto& [nameField, nameTarget] : names) {
      if (!r.key(nameField, entry.name)) return false;
      if (!(nameTarget & kHighBit)) {
        problem = "the resource tree has data at the name level";
        return false;
      }
      if (!r.directory(nameTarget & ~kHighBit, languages)) return false;
      for (const auto& [languageField, dataTarget] : languages) {
        if ((languageField & kHighBit) || languageField > 0xFFFF) {
          problem = "the resource tree has a language that is no 16-bit id";
          return false;
        }
        if (dataTarget & kHighBit) {
          problem = "the resource tree is deeper than three levels";
          return false;
        }
        const uint8_t* d = r.at(dataTarget, kDataEntry);
        if (!d) return false;
        uint32_t rva = readLe32(d), size = readLe32(d + 4);
        // An empty resource may carry an RVA that lies nowhere. `d` is then just a pointer that is
        // not null, and no byte is read through it as data.
        const uint8_t* bytes = size == 0 ? d : image.at(rva, size);
        if (!bytes) {
          problem = "a resource's data (" + std::to_string(size) + " bytes at RVA " + std::to_string(rva) +
                    ") lies outside the image";
          return false;
        }
        if (entries.size() == kMaxEntries) {
          problem = "the resource tree holds more than " + std::to_string(kMaxEntries) + " resources";
          return false;
        }
        // Each datum is bytes of its own in the image; more in all is a tree
        // whose entries share their data.
        dataBytes += size;
        // Tested before the copy, so the data collected never exceeds the image's size. Two
        // entries that share 600 KB in a 1 MB image fail here.
        if (dataBytes > image.size) {
          problem = "the resources' data adds up to more than the image";
          return false;
        }
        entry.language = static_cast<uint16_t>(languageField);
        entry.codePage = readLe32(d + 8);
        entry.data.assign(reinterpret_cast<const char*>(bytes), size);
        entries.push_back(entry);
      }
    }
  }
  return true;
}

// Entries may come in any order, and of several with the same type, name and language the last one
// wins. No entries give a bare 16-byte root directory. `sectionRva` must be the address where the
// result will be loaded, as it is built into the data entries.
std::string writeResourceTree(const std::vector<ResourceEntry>& entries, uint32_t sectionRva) {
  using Languages = std::map<uint16_t, const ResourceEntry*>;
  using Names = std::map<ResourceKey, Languages, KeyOrder>;
  // The format wants the entries of a directory sorted, which walking the maps provides. The
  // leaves point into `entries`, so nothing is copied until the data is placed.
  std::map<ResourceKey, Names, KeyOrder> tree;
  for (const ResourceEntry& e : entries) tree[e.type][e.name][e.language] = &e;

  // Offsets: root, the types' name directories, the names' language
  // directories, the data entries, the names' strings, the data.
  auto dirSize = [](size_t count) { return kDirectoryHeader + static_cast<uint32_t>(count) * kDirectoryEntry; };
  uint32_t offset = dirSize(tree.size());
  // Keyed by the address of the inner map, which is stable because `tree` does not change after
  // this point.
  std::map<const Names*, uint32_t> nameDirs;
  std::map<const Languages*, uint32_t> languageDirs;
  for (const auto& [type, names] : tree) {
    nameDirs[&names] = offset;
    offset += dirSize(names.size());
  }
  size_t dataCount = 0;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) {
      languageDirs[&languages] = offset;
      offset += dirSize(languages.size());
      dataCount += languages.size();
    }
  // One entry with ids only: root at 0, name directory at 24, language directory at 48, data entry
  // at 72 and data at 88. With 5 bytes of data the section is 96 bytes long.
  uint32_t dataEntries = offset;
  offset += static_cast<uint32_t>(dataCount) * kDataEntry;
  std::map<std::u16string, uint32_t> strings;
  for (const auto& [type, names] : tree) {
    // emplace ignores a text already present, so a name used several times is stored once.
    if (!type.name.empty()) strings.emplace(type.name, 0);
    for (const auto& [name, languages] : names)
      if (!name.name.empty()) strings.emplace(name.name, 0);
  }
  for (auto& [text, at] : strings) {
    at = offset;
    offset += 2 + 2 * static_cast<uint32_t>(text.size());
  }
  // The strings can end at any even offset; the data starts on multiples of 8.
  offset = alignUp(offset, 8);
  std::vector<uint32_t> dataAt;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, e] : languages) {
        // The index here is the entry's position in map order, which `datum` repeats when the data
        // entries are filled.
        dataAt.push_back(offset);
        offset = alignUp(offset + static_cast<uint32_t>(e->data.size()), 8);
      }

  // Zero-filled, so alignment gaps and header fields not set below are zero.
  std::string out(offset, '\0');
  auto header = [&](uint32_t at, const auto& level) {
    uint16_t named = 0, ids = 0;
    for (const auto& item : level) (item.first.name.empty() ? ids : named)++;
    putLe(out, at + 12, named, 2);
    putLe(out, at + 14, ids, 2);
  };
  auto keyField = [&](const ResourceKey& k) { return k.name.empty() ? uint32_t{k.id} : kHighBit | strings[k.name]; };
  header(0, tree);
  uint32_t slot = kDirectoryHeader;
  for (const auto& [type, names] : tree) {
    putLe(out, slot, keyField(type), 4);
    // The high bit says that the target is another directory; the language slots below leave it
    // clear, as they lead to data entries.
    putLe(out, slot + 4, kHighBit | nameDirs[&names], 4);
    slot += kDirectoryEntry;
  }
  size_t datum = 0;
  for (const auto& [type, names] : tree) {
    uint32_t at = nameDirs[&names];
    header(at, names);
    slot = at + kDirectoryHeader;
    for (const auto& [name, languages] : names) {
      putLe(out, slot, keyField(name), 4);
      putLe(out, slot + 4, kHighBit | languageDirs[&languages], 4);
      slot += kDirectoryEntry;
      uint32_t lat = languageDirs[&languages];
      // Languages are always ids, so the count of named entries at offset 12 stays zero.
      putLe(out, lat + 14, languages.size(), 2);
      uint32_t lslot = lat + kDirectoryHeader;
      for (const auto& [language, e] : languages) {
        uint32_t entryAt = dataEntries + static_cast<uint32_t>(datum) * kDataEntry;
        putLe(out, lslot, language, 4);
        putLe(out, lslot + 4, entryAt, 4);
        lslot += kDirectoryEntry;
        // Unlike the offsets above this is an RVA: data at 88 in a section at 0x9000 gives 0x9058.
        putLe(out, entryAt, sectionRva + dataAt[datum], 4);
        putLe(out, entryAt + 4, e->data.size(), 4);
        putLe(out, entryAt + 8, e->codePage, 4);
        // Replaces exactly as many bytes as it inserts, so the offsets already handed out stay
        // valid.
        out.replace(dataAt[datum], e->data.size(), e->data);
        ++datum;
      }
    }
  }
  for (const auto& [text, at] : strings) {
    putLe(out, at, text.size(), 2);
    for (size_t i = 0; i < text.size(); ++i) putLe(out, at + 2 + 2 * static_cast<uint32_t>(i), text[i], 2);
  }
  return out;
}

// The language is not compared: the first match in list order is returned, null when there is
// none. The pointer leads into `entries` and is lost when the vector reallocates.
const ResourceEntry* findResource(const std::vector<ResourceEntry>& entries, uint16_t type, uint16_t name) {
  for (const ResourceEntry& e : entries)
    if (e.type == resourceId(type) && e.name == resourceId(name)) return &e;
  return nullptr;
}
