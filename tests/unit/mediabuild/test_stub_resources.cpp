// The pure units behind the vendor's resources: the resource tree, the image
// rewrite, the header checksum, icon files, VERSIONINFO and the manifest.
#include "tools/mediabuild/config_file.h"
#include "tools/mediabuild/icon_file.h"
#include "tools/mediabuild/manifest_text.h"
#include "tools/mediabuild/pe_image.h"
#include "tools/mediabuild/pe_resources.h"
#include "tools/mediabuild/version_info.h"

#include "base/little_endian.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Overwrites width bytes in little-endian order and drops the higher bits of value. The string has
// to be long enough already.
void put(std::string& out, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds a resource with numeric ids at the type and name levels. The code page keeps its default;
// tests that need a named entry or another code page change the result.
ResourceEntry entry(uint16_t type, uint16_t name, uint16_t language, const std::string& data) {
  ResourceEntry e;
  e.type = resourceId(type);
  e.name = resourceId(name);
  e.language = language;
  e.data = data;
  return e;
}

// A PE32 image with sections .text, .rsrc (the tree of `entries`) and, unless
// `extra` names another, .reloc with one block patching `relocTarget` in .text.
struct Sections {
  // The third section keeps its bytes and flags under this name, but no base relocation directory
  // points at it.
  std::string extraName;  // a section placed after .rsrc instead of .reloc
  // The RVA the single relocation patches. The default is the address stored 0x10 bytes into
  // .text; a value from 0x2000 on points into the resources instead.
  uint32_t relocTarget = 0x1010;
  // Used as it stands when not empty, which lets a test supply a malformed tree; the entries
  // passed to makeImage are then ignored.
  std::string tree;  // the resource section's bytes instead of the entries' tree
};

// Section alignment in memory and in the file, and the size of a PE32 optional header with 16
// directories: 96 + 16 * 8 = 224.
constexpr uint32_t kAlign = 0x1000, kFileAlign = 0x200, kOptional = 224;

std::string makeImage(const std::vector<ResourceEntry>& entries, const Sections& layout = Sections()) {
  // The optional header starts at 0x98 and the section table at 0x178. Three headers of 40 bytes
  // end at 0x1F0, well inside the 0x400 bytes reserved for headers.
  const uint32_t e = 0x80, opt = e + 24, table = opt + kOptional, count = 3;
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The DOS header's field at 60 holds the offset of the PE signature.
  put(image, 60, e, 4);
  std::memcpy(&image[e], "PE\0\0", 4);
  put(image, e + 4, 0x14C, 2);
  put(image, e + 6, count, 2);
  put(image, e + 20, kOptional, 2);
  put(image, opt, 0x10B, 2);
  // The image base, 0x400000, then both alignments, the size of the headers and the number of
  // directories.
  put(image, opt + 28, 0x400000, 4);
  put(image, opt + 32, kAlign, 4);
  put(image, opt + 36, kFileAlign, 4);
  put(image, opt + 60, 0x400, 4);
  put(image, opt + 92, 16, 4);
  std::string text(kFileAlign, '\x90');
  // An absolute address, image base + 0x1234, as code would hold it: the 32-bit value that the
  // default relocation patches.
  put(text, 0x10, 0x401234, 4);
  // Data entries hold RVAs, so the tree has to be written for the place where it ends up. That is
  // 0x2000, because .text starts at 0x1000 and fills one page.
  std::string tree = layout.tree.empty() ? writeResourceTree(entries, 0x2000) : layout.tree;
  std::string rsrc = tree;
  // Only the raw bytes are padded to the file alignment; the virtual size and the directory keep
  // the tree's own length.
  rsrc.resize((tree.size() + kFileAlign - 1) / kFileAlign * kFileAlign, '\0');
  std::string reloc(kFileAlign, '\0');
  // One relocation block: the page's RVA, the block's size of 12 (an 8-byte header and two 2-byte
  // entries), then the entry. Type 3 in the top four bits means a 32-bit address, the low 12 bits
  // are the offset in the page: 0x1010 gives page 0x1000 and entry 0x3010. The second entry stays
  // 0, which is padding.
  put(reloc, 0, layout.relocTarget & ~0xFFFu, 4);
  put(reloc, 4, 12, 4);
  put(reloc, 8, 0x3000 | (layout.relocTarget & 0xFFF), 2);
  const char* names[] = {".text", ".rsrc", layout.extraName.empty() ? ".reloc" : layout.extraName.c_str()};
  const std::string* raws[] = {&text, &rsrc, &reloc};
  uint32_t virtualSizes[] = {0x20, static_cast<uint32_t>(tree.size()), 12};
  uint32_t flags[] = {0x60000020, 0x40000040, 0x42000040};
  uint32_t rva = 0x1000, raw = 0x400, initialized = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = table + 40 * i;
    // Copies no terminator: the name field is 8 bytes and already zero, so a name may have at most
    // 8 characters.
    std::memcpy(&image[s], names[i], std::strlen(names[i]));
    put(image, s + 8, virtualSizes[i], 4);
    put(image, s + 12, rva, 4);
    put(image, s + 16, raws[i]->size(), 4);
    put(image, s + 20, raw, 4);
    put(image, s + 36, flags[i], 4);
    // 0x40 marks initialized data. The resources and the third section carry it and .text does
    // not, so the total is made up of those two raw sizes.
    if (flags[i] & 0x40) initialized += static_cast<uint32_t>(raws[i]->size());
    if (i == 1) {
      // Directory 2 is the resource directory, with an entry of 8 bytes after the 96 bytes of
      // fixed fields.
      put(image, opt + 96 + 8 * 2, rva, 4);
      put(image, opt + 96 + 8 * 2 + 4, tree.size(), 4);
    }
    if (i == 2 && layout.extraName.empty()) {
      // Directory 5 is the base relocation directory; 12 is the length of the one block, without
      // its file padding.
      put(image, opt + 96 + 8 * 5, rva, 4);
      put(image, opt + 96 + 8 * 5 + 4, 12, 4);
    }
    // Addresses advance in whole pages and file offsets by the padded raw size, so the two drift
    // apart: .text moves the RVA on by 0x1000 and the file offset by 0x200.
    rva += (virtualSizes[i] + kAlign - 1) / kAlign * kAlign;
    raw += static_cast<uint32_t>(raws[i]->size());
    image += *raws[i];
  }
  put(image, opt + 8, initialized, 4);
  // After the loop rva is the first page behind the last section, which is the image's size in
  // memory.
  put(image, opt + 56, rva, 4);
  return image;
}

// The resources a stub is given here: two icons and their group, a dialog and a manifest. They
// have numeric ids and one language, so tests add the named and translated ones they need.
std::vector<ResourceEntry> stubEntries() {
  return {entry(kResourceTypeIcon, 1, 0x409, std::string(40, 'i')), entry(kResourceTypeIcon, 2, 0x409, "second"),
          entry(5, 103, 0x409, "dialog 103"), entry(kResourceTypeGroupIcon, 1001, 0x409, "group"),
          entry(kResourceTypeManifest, 1, 0x409, "<assembly/>")};
}

// Compares two lists as sets, since the writer may reorder entries. The parameters are copies, so
// sorting does not touch the caller's lists.
bool sameEntries(std::vector<ResourceEntry> a, std::vector<ResourceEntry> b) {
  // Joins type, name and language into one text. The order it gives is not numeric ("10" sorts
  // before "3"), but both lists are sorted the same way. Names are narrowed to char, which is
  // enough for ASCII, and an entry's key should be unique in its list.
  auto key = [](const ResourceEntry& e) {
    return std::to_string(e.type.id) + "/" + std::string(e.type.name.begin(), e.type.name.end()) + "/" +
           std::to_string(e.name.id) + "/" + std::string(e.name.name.begin(), e.name.name.end()) + "/" +
           std::to_string(e.language);
  };
  auto less = [&](const ResourceEntry& x, const ResourceEntry& y) { return key(x) < key(y); };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (key(a[i]) != key(b[i]) || a[i].data != b[i].data || a[i].codePage != b[i].codePage) return false;
  return true;
}

uint32_t at32(const std::string& s, size_t at) { return readLe32(reinterpret_cast<const uint8_t*>(s.data()) + at); }

TEST(ResourceTree, WritesWhatItReadsNamedEntriesFirstDataAlignedTo8) {
  std::vector<ResourceEntry> entries = stubEntries();
  // The id 0 is a placeholder: giving the entry a text name in the next line is what makes it a
  // named one. The code page 1252 shows that this field survives the round trip too.
  ResourceEntry named = entry(10, 0, 0x407, "by name");
  named.name.name = u"CONFIG";
  named.codePage = 1252;
  entries.push_back(named);
  // The same type and name as the stub's dialog in a second language, so that one name directory
  // has two leaves.
  entries.push_back(entry(5, 103, 0x407, "dialog 103, German"));
  std::string image = makeImage(entries);
  std::vector<ResourceEntry> read;
  std::string problem;
  ASSERT_TRUE(readImageResources(image, read, problem)) << problem;
  EXPECT_TRUE(sameEntries(read, entries));
  // Types ascending by id (all ids here); within type 10 the named entry.
  std::string tree = writeResourceTree(entries, 0x2000);
  // A resource directory starts with a 16-byte header that has the count of named entries at 12
  // and the count of id entries at 14. The 8-byte entries follow at 16, with the id in their first
  // four bytes.
  EXPECT_EQ(readLe16(reinterpret_cast<const uint8_t*>(tree.data()) + 14), 5);  // ids at the root: 3 5 10 14 24
  std::vector<uint32_t> types;
  for (int i = 0; i < 5; ++i) types.push_back(at32(tree, 16 + 8 * i));
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 5, 10, 14, 24}));
  // Every data entry's RVA is 8-aligned and inside the section.
  PeHeaders h;
  ASSERT_TRUE(readPeHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size(), h, problem));
  ImageView view = peImageView(reinterpret_cast<const uint8_t*>(image.data()), image.size(), h);
  for (const ResourceEntry& e : read) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
    // Finds the data by content, from the start of .rsrc. "dialog 103" also begins the German
    // text, so the hit may be either of the two, but both have to be aligned.
    size_t at = image.find(e.data, h.sections[1].rawOffset);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ((at - h.sections[1].rawOffset) % 8, 0u) << e.data;
    // The view has to turn the RVA back into the very byte found in the file, which ties the
    // tree's addresses to the section table.
    EXPECT_EQ(view.at(h.sections[1].rva + static_cast<uint32_t>(at - h.sections[1].rawOffset), 1), p + at);
  }
}

TEST(ResourceTree, AnEmptyTreeReadsBackEmpty) {
  // Just the root directory, which ends the section.
  std::string tree = writeResourceTree({}, 0x1000);
  ASSERT_EQ(tree.size(), 16u);
  ImageView view;
  view.bytes = reinterpret_cast<const uint8_t*>(tree.data());
  view.size = tree.size();
  // The section ends exactly where the root directory does, so a reader that looked one byte
  // further would leave it.
  view.sections.push_back({0x1000, 16, 0, 16});
  // Filled beforehand to show that the reader clears the list rather than adding to it.
  std::vector<ResourceEntry> entries = stubEntries();
  std::string problem;
  EXPECT_TRUE(readResourceTree(view, 0x1000, entries, problem)) << problem;
  EXPECT_TRUE(entries.empty());
}

TEST(ResourceTree, RefusesTreesThatLeaveTheImage) {
  std::string image = makeImage(stubEntries());
  PeHeaders h;
  std::string problem;
  ASSERT_TRUE(readPeHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size(), h, problem));
  uint32_t root = h.sections[1].rawOffset;
  struct Case {
    // Case positions count from the root directory: root + 14 is its number of id entries, and
    // root + 16 + 4 the second half of its first entry. There a set top bit means a subdirectory,
    // and a clear one means data, which may not appear at the type level. A count of 0xFFFF would
    // need over 500 KB of entries.
    const char* what;
    size_t at;
    uint32_t value;
    const char* problem;
  } cases[] = {
      {"type directory far away", root + 16 + 4, 0x80000000u | 0x7FFF0, "points outside the image"},
      {"entry count huge", root + 14, 0xFFFF, "claims"},
      {"data at the type level", root + 16 + 4, 0x00000010, "data at the type level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = image;
    // The count field is 2 bytes wide; writing 4 would also overwrite the id of the first entry.
    put(bad, c.at, c.value, c.at == root + 14 ? 2 : 4);
    std::vector<ResourceEntry> read;
    EXPECT_FALSE(readImageResources(bad, read, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// Directories shared between the levels: some 100 KB that name 4096^3
// resources, all with the same datum.
TEST(ResourceTree, RefusesTreesWhoseDirectoriesShareTheirEntries) {
  struct Case {
    // Each size runs into a different limit. Empty data adds nothing to the sum, so the number of
    // resources has to stop the walk. With 16 bytes apiece the sum passes the image's size of
    // about 100 KB after some 6,300 resources, long before 65536.
    uint32_t dataSize;
    const char* problem;
  } cases[] = {{0, "the resource tree holds more than 65536 resources"},
               {16, "the resources' data adds up to more than the image"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataSize);
    // One directory takes 16 + 8 * 4096 = 32784 bytes. Three lie back to back, so the data entry
    // follows at 98352, and after it come the 16 bytes of data.
    const uint32_t n = 4096, dirSize = 16 + 8 * n, data = 3 * dirSize;
    std::string tree(data + 16 + 16, '\0');
    for (uint32_t level = 0; level < 3; ++level) {
      uint32_t at = level * dirSize;
      put(tree, at + 14, n, 2);
      // Every entry of the first two levels points to the one directory of the next level, with
      // the top bit marking a subdirectory; every entry of the last level points to the same data
      // entry. Nothing loops or leaves the image, so it is the number of paths that has to be
      // limited.
      uint32_t target = level < 2 ? (0x80000000u | (at + dirSize)) : data;
      for (uint32_t i = 0; i < n; ++i) {
        put(tree, at + 16 + 8 * i, i + 1, 4);
        put(tree, at + 16 + 8 * i + 4, target, 4);
      }
    }
    // The data entry holds an RVA, not an offset in the tree: the section's 0x2000 plus the
    // position right behind the 16-byte entry.
    put(tree, data, 0x2000 + data + 16, 4);
    put(tree, data + 4, c.dataSize, 4);
    Sections layout;
    layout.tree = tree;
    std::string image = makeImage({}, layout);
    std::vector<ResourceEntry> read;
    std::string problem;
    EXPECT_FALSE(readImageResources(image, read, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(ImageRewrite, GrowsTheResourcesAndMovesTheRelocationsWithTheirDirectory) {
  std::string image = makeImage(stubEntries());
  std::vector<ResourceEntry> entries = stubEntries();
  // Large enough to push the resources past their first page: .reloc has to move from 0x3000 to
  // 0x5000, so a rewrite that kept its address would overlap them.
  entries.push_back(entry(kResourceTypeVersion, 1, 0x414, std::string(9000, 'v')));
  std::string out, problem;
  ASSERT_TRUE(replaceImageResources(image, entries, out, problem)) << problem;
  PeHeaders before, after;
  ASSERT_TRUE(readPeHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size(), before, problem));
  ASSERT_TRUE(readPeHeaders(reinterpret_cast<const uint8_t*>(out.data()), out.size(), after, problem));
  const PeSection &rsrc = after.sections[1], &reloc = after.sections[2];
  EXPECT_EQ(rsrc.rva, 0x2000u);
  EXPECT_EQ(rsrc.rawOffset, before.sections[1].rawOffset);
  EXPECT_GT(rsrc.virtualSize, 9000u);
  EXPECT_EQ(rsrc.rawSize, (rsrc.virtualSize + kFileAlign - 1) / kFileAlign * kFileAlign);
  EXPECT_EQ(reloc.rva, (rsrc.rva + rsrc.virtualSize + kAlign - 1) / kAlign * kAlign);
  EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
  // The file ends with the last section's raw data: nothing is lost behind it and nothing added.
  EXPECT_EQ(out.size(), reloc.rawOffset + reloc.rawSize);
  // The relocations are moved but not rewritten. They name an address in .text, which stays where
  // it was, so their bytes remain right.
  EXPECT_EQ(out.substr(reloc.rawOffset), image.substr(before.sections[2].rawOffset));
  EXPECT_EQ(out.substr(0x400, kFileAlign), image.substr(0x400, kFileAlign));  // .text unchanged
  uint32_t rva = 0, size = 0;
  // The loader finds the relocations through this directory and not through the section's name, so
  // it has to follow the section to its new address.
  peDirectory(reinterpret_cast<const uint8_t*>(out.data()), after, pe::kBaseRelocationDirectory, rva, size);
  EXPECT_EQ(rva, reloc.rva);
  EXPECT_EQ(size, 12u);
  peDirectory(reinterpret_cast<const uint8_t*>(out.data()), after, pe::kResourceDirectory, rva, size);
  EXPECT_EQ(rva, rsrc.rva);
  // The directory gets the tree's true length, equal to the virtual size, and not the padded raw
  // size.
  EXPECT_EQ(size, rsrc.virtualSize);
  EXPECT_EQ(after.sizeOfImage, (reloc.rva + reloc.virtualSize + kAlign - 1) / kAlign * kAlign);
  EXPECT_EQ(at32(out, after.optionalOffset + 8), rsrc.rawSize + reloc.rawSize);  // the initialized-data sections
  // The rewrite leaves the checksum field at zero; the sum over a whole file is the matter of
  // PeChecksum, tested below.
  EXPECT_EQ(after.checkSum, 0u);
  std::vector<ResourceEntry> read;
  ASSERT_TRUE(readImageResources(out, read, problem)) << problem;
  EXPECT_TRUE(sameEntries(read, entries));
}

TEST(ImageRewrite, RefusesImagesWhoseLayoutCannotMove) {
  // Growing the resources shifts what comes after them. The rewrite accepts relocations there,
  // which are found through their directory, but no other section, as with .data2. The second case
  // patches 0x2004, inside the tree that is about to be replaced.
  struct Case {
    const char* what;
    Sections layout;
    const char* problem;
  } cases[] = {
      {"a data section after the resources", {".data2", 0x1010, ""}, "section .data2 follows its resource section"},
      {"a relocation that patches the resources", {"", 0x2004, ""}, "patches its resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, problem;
    EXPECT_FALSE(replaceImageResources(makeImage(stubEntries(), c.layout), stubEntries(), out, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  std::string image = makeImage(stubEntries());
  // 0x2010 still lies in .rsrc but no longer at its start, so the section holds something besides
  // the tree, and replacing it whole would lose those bytes.
  put(image, 0x80 + 24 + 96 + 8 * 2, 0x2010, 4);  // the resource directory inside its section
  std::string out, problem;
  EXPECT_FALSE(replaceImageResources(image, stubEntries(), out, problem));
  EXPECT_EQ(problem, "its resources are not a section of their own");
}

TEST(PeChecksum, PiecesAtAnyOffsetGiveTheWholeFilesSum) {
  std::string data;
  // The length is odd, so the last 16-bit word has just one byte.
  for (int i = 0; i < 5001; ++i) data.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  auto bytes = reinterpret_cast<const uint8_t*>(data.data());
  PeChecksum whole;
  // Where the checksum field lies in an image with its PE signature at 0x80: 0x80 + 24 + 64 = 216.
  // The sum has to treat these four bytes as zero, since the result is stored there.
  whole.fieldOffset = 216;
  whole.add(0, bytes, data.size());
  PeChecksum pieces;
  pieces.fieldOffset = 216;
  // The step goes 1, 4, 13, 6, 2 and on through lengths up to 17, so pieces start at odd and even
  // offsets and cut words in two. A sum that paired bytes from the start of each piece would come
  // out different.
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 17 + 1)
    pieces.add(at, bytes + at, std::min(step, data.size() - at));
  EXPECT_EQ(pieces.finish(data.size()), whole.finish(data.size()));
  // By hand: words summed with end-around carry, the field as zero, plus the length.
  uint64_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 2) {
    uint32_t word = static_cast<uint8_t>(data[i]) | (i + 1 < data.size() ? static_cast<uint8_t>(data[i + 1]) << 8 : 0);
    if (i >= 216 && i < 220) word = 0;
    sum += word;
    // One fold per word is enough: the largest sum, 0xFFFF + 0xFFFF = 0x1FFFE, folds to 0xFFFF and
    // so fits 16 bits again.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  EXPECT_EQ(whole.finish(data.size()), static_cast<uint32_t>(sum + data.size()));
}

// A missing fourth part counts as 0, and leading zeros are dropped (007 gives 7). The limit of
// 65535 comes from the 16 bits a part has in VERSIONINFO. Blanks, signs and empty parts are
// refused rather than skipped.
TEST(VersionNumber, TakesThreeOrFourPartsUpTo65535) {
  struct Case {
    const char* text;
    bool ok;
    const char* parsed;
  } cases[] = {
      {"1.2.3", true, "1.2.3.0"},      {"1.2.3.4", true, "1.2.3.4"},     {"0.0.0.0", true, "0.0.0.0"},
      {"65535.0.1.65535", true, "65535.0.1.65535"}, {"007.1.2", true, "7.1.2.0"},
      {"1.2.x", false, ""},            {"1.2", false, ""},               {"1", false, ""},
      {"1.2.3.4.5", false, ""},        {"1.2.3.65536", false, ""},       {"1..3", false, ""},
      {"1.2.3.", false, ""},           {" 1.2.3", false, ""},            {"", false, ""},
      {"-1.2.3", false, ""},           {"1.2.3 ", false, ""},            {"100000.1.1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VersionNumber v;
    EXPECT_EQ(parseVersionNumber(c.text, v), c.ok);
    if (c.ok) EXPECT_EQ(v.text(), c.parsed);
  }
}

TEST(VersionInfo, EncodesTheFixedPartTheStringTableAndTheTranslation) {
  VersionInfo info;
  ASSERT_TRUE(parseVersionNumber("1.2.3", info.fileVersion));
  ASSERT_TRUE(parseVersionNumber("4.5.6.7", info.productVersion));
  info.language = 0x0407;
  // Covers a character outside ASCII and an empty value; both have to come back, and in this
  // order.
  info.strings = {{u"CompanyName", u"Firma \u00c4"}, {u"FileVersion", u"1.2.3"}, {u"Comments", u""}};
  std::string data = encodeVersionInfo(info);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(data.data());
  // The block's first field is its total length, so it has to equal the size of the data; the
  // second is the length of the fixed part, 52 bytes.
  EXPECT_EQ(readLe16(b), data.size());
  EXPECT_EQ(readLe16(b + 2), 52);
  // The key is UTF-16: 15 characters and a terminator make 32 bytes. It ends at 38, and the fixed
  // part starts at the next multiple of 4, which is 40.
  EXPECT_EQ(data.substr(6, 32), std::string("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32));
  EXPECT_EQ(readLe32(b + 40), 0xFEEF04BDu);
  // Two parts share a 32-bit value, the earlier one in the high half: 1.2 is 0x00010002.
  EXPECT_EQ(readLe32(b + 48), 0x00010002u);  // file version 1.2
  EXPECT_EQ(readLe32(b + 52), 0x00030000u);  //              3.0
  EXPECT_EQ(readLe32(b + 56), 0x00040005u);
  EXPECT_EQ(readLe32(b + 60), 0x00060007u);
  // The string table's key, 040704B0 in UTF-16: language 0x0407 and code page 0x04B0 as hex
  // digits. The literal is in pieces because \0 followed by a digit such as 4 would be read as one
  // octal escape.
  EXPECT_NE(data.find(std::string("0\0" "4\0" "0\0" "7\0" "0\0" "4\0" "B\0" "0\0", 16)), std::string::npos);
  EXPECT_EQ(data.substr(data.size() - 4), std::string("\x07\x04\xB0\x04", 4));  // the translation
  VersionInfo back;
  uint16_t codePage = 0;
  ASSERT_TRUE(decodeVersionInfo(data, back, codePage));
  EXPECT_EQ(back.fileVersion.text(), "1.2.3.0");
  EXPECT_EQ(back.productVersion.text(), "4.5.6.7");
  EXPECT_EQ(back.language, 0x0407);
  EXPECT_EQ(codePage, kUnicodeCodePage);
  EXPECT_EQ(back.strings, info.strings);
  // 30 bytes end in the middle of the key, so the decoder has to notice the cut instead of reading
  // on.
  EXPECT_FALSE(decodeVersionInfo(data.substr(0, 30), back, codePage));
}

// Makes an icon file: a 6-byte header (0, type 1, count), one 16-byte directory entry per image,
// then the images in the same order. The contents are taken as given, so broken images can be
// packed too.
std::string icoWith(const std::vector<std::string>& images) {
  std::string out;
  appendLe(out, 0, 2);
  appendLe(out, 1, 2);
  appendLe(out, images.size(), 2);
  // The first image follows the whole directory: with two images it starts at 6 + 32 = 38, and the
  // second starts where the first one ends.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const std::string& image : images) {
    // Width and height 32, no palette count, one plane, 32 bits per pixel; the size and offset
    // follow.
    out += std::string("\x20\x20\x00\x00\x01\x00\x20\x00", 8);
    appendLe(out, image.size(), 4);
    appendLe(out, offset, 4);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

TEST(IconFile, TakesBitmapsAndPngsAndRefusesWhatIsNoIcon) {
  // Just enough of a bitmap to be taken for one: a header that gives its own size as 40 and one
  // plane. The other fields stay 0, and the pixels are not real.
  std::string bitmap(40, '\0');
  put(bitmap, 0, 40, 4);
  put(bitmap, 12, 1, 2);
  bitmap += "pixels";
  // The 8-byte PNG signature is enough to tell the kind; what follows is no valid PNG, so the
  // parser must not depend on decoding it.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  std::vector<IconImage> images;
  std::string problem;
  ASSERT_TRUE(parseIconFile(icoWith({bitmap, png}), images, problem)) << problem;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].data, bitmap);
  EXPECT_FALSE(images[0].png());
  EXPECT_TRUE(images[1].png());
  // Images are numbered upward from the given id, so the second one gets 8. The group refers to
  // them by these ids and not by file offset.
  std::string group = groupIconData(images, 7);
  std::vector<GroupIconEntry> entries;
  ASSERT_TRUE(parseGroupIcon(group, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].id, 8);
  EXPECT_EQ(entries[1].bytes, png.size());
  // The 32 comes from the icon file's directory entry; the bitmap's own bit count is 0 here.
  EXPECT_EQ(entries[0].bitCount, 32);

  std::string cursor = icoWith({bitmap});
  // Byte 2 is the low byte of the type: 1 is an icon, 2 a cursor with the same layout.
  cursor[2] = 2;
  std::string outside = icoWith({bitmap});
  // The offset field of the first entry, at 6 + 12. The file is 22 + 46 = 68 bytes long, so 4000
  // lies far outside it.
  put(outside, 6 + 12, 4000, 4);
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"text", "hello, world", "not an icon file (no icon directory)"},
      {"a cursor file", cursor, "not an icon file (no icon directory)"},
      {"no images", icoWith({}), "not an icon file (it holds no image)"},
      {"directory cut short", icoWith({bitmap}).substr(0, 12),
       "not an icon file (its directory of 1 images is cut short)"},
      {"image outside", outside, "not an icon file (image 1 lies outside the file)"},
      {"neither PNG nor bitmap", icoWith({std::string(48, 'x')}),
       "not an icon file (image 1 is neither a PNG nor a bitmap)"},
      {"empty", "", "not an icon file (no icon directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parseIconFile(c.bytes, images, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(Manifest, DefaultsAreTheStubsOwnAndEveryChoiceReadsBack) {
  // Compared as a whole with the launcher's manifest file, so a change to the default text or to
  // that file has to be made in both.
  EXPECT_EQ(manifestText(ManifestChoices()), readFile(MEDIABUILD_SOURCE_DIR "/resources/launcher.manifest"));
  for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"})
    for (const char* dpi : {"unaware", "system", "per_monitor_v2"})
      for (bool longPaths : {false, true}) {
        SCOPED_TRACE(std::string(level) + " " + dpi + (longPaths ? " long" : ""));
        ManifestChoices c;
        c.executionLevel = level;
        c.dpiAwareness = dpi;
        c.longPathAware = longPaths;
        std::string text = manifestText(c);
        // Reads the choices back from the text alone, so writer and reader have to agree in each
        // of the 18 combinations.
        ManifestChoices back = readManifestChoices(text);
        EXPECT_EQ(back.executionLevel, level);
        EXPECT_EQ(back.dpiAwareness, dpi);
        EXPECT_EQ(back.longPathAware, longPaths);
        // This and the next check look for fixed parts of the manifest that no choice may drop.
        EXPECT_NE(text.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
        EXPECT_NE(text.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);
      }
  EXPECT_TRUE(knownExecutionLevel("requireAdministrator"));
  // Values are compared with their case, and a shortened one such as "per_monitor" does not pass
  // for "per_monitor_v2".
  EXPECT_FALSE(knownExecutionLevel("requireadministrator"));
  EXPECT_FALSE(knownDpiAwareness("per_monitor"));
}

TEST(ConfigFile, TakesTheThreeResourceFields) {
  MediaConfig config;
  std::string error;
  ASSERT_TRUE(parseMediaConfig(R"({"icon": "art/app.ico",
      "version_info": {"file_version": "1.2.3", "company_name": "Vendor", "language": 1031},
      "manifest": {"execution_level": "requireAdministrator", "long_path_aware": true}})",
                               "dir/cfg.json", config, error))
      << error;
  // The icon's path is taken relative to the configuration file's directory. The text is passed in
  // directly, so "dir/cfg.json" serves as a name and need not exist.
  EXPECT_EQ(config.resources.iconPath, "dir/art/app.ico");
  ASSERT_TRUE(config.resources.hasVersionInfo);
  EXPECT_EQ(config.resources.versionInfo.fileVersion.text(), "1.2.3.0");
  EXPECT_EQ(config.resources.versionInfo.productVersion.text(), "0.0.0.0");
  EXPECT_EQ(config.resources.versionInfo.language, 1031);
  // The version strings are filled in beside the configured ones. FileVersion keeps the text as it
  // was written, "1.2.3", while the number above has its fourth part added.
  std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"CompanyName", u"Vendor"}, {u"FileVersion", u"1.2.3"}, {u"ProductVersion", u"0.0.0.0"}};
  EXPECT_EQ(config.resources.versionInfo.strings, strings);
  ASSERT_TRUE(config.resources.hasManifest);
  EXPECT_EQ(config.resources.manifest.executionLevel, "requireAdministrator");
  EXPECT_EQ(config.resources.manifest.dpiAwareness, "unaware");
  EXPECT_TRUE(config.resources.manifest.longPathAware);
  // Reuses the filled config, so parsing has to reset the resource fields and not just set those
  // it finds.
  ASSERT_TRUE(parseMediaConfig("{}", "cfg.json", config, error));
  EXPECT_FALSE(config.resources.any());
}

}  // namespace
