/*
 * Parses a PE image held in memory, swaps its resource section for a newly written one and
 * computes the header checksum. readPeHeaders does the bounds checks on which the other functions
 * rely, so its PeHeaders must be used with the same bytes it was given. replaceImageResources
 * first refuses each layout it cannot move, and only then builds the output and patches the
 * headers in it. It leaves the checksum zero, because writeFileChecksum has to run over the
 * finished file, after everything else has been written.
 */
#include "tools/mediabuild/pe_image.h"

#include "base/little_endian.h"
#include "media/pe_layout.h"
#include "tools/mediabuild/file_io.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSectionHeader = pe::kSectionHeaderSize;
constexpr uint32_t kInitializedData = 0x00000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA

// `v` is 64 bits wide so that adding a - 1 cannot wrap a 32-bit sum; 1300 aligned to 512 gives
// 1536. `a` must not be zero, which readPeHeaders ensures for both alignments of an image.
uint32_t alignUp(uint64_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }

void put32(std::string& out, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The section whose virtual range holds `rva`; -1 when none.
int sectionOf(const PeHeaders& h, uint32_t rva) {
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const PeSection& s = h.sections[i];
    // Testing rva >= s.rva first keeps the unsigned subtraction from wrapping. The larger of the
    // two sizes counts, so an address in the file padding behind the virtual size still belongs to
    // the section.
    if (rva >= s.rva && rva - s.rva < std::max(s.virtualSize, s.rawSize)) return static_cast<int>(i);
  }
  return -1;
}

// A virtual size of 0 falls back to the raw size, so that such a section still takes up room when
// the next address is worked out.
uint32_t extentOf(const PeSection& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

}  // namespace

bool readPeHeaders(const uint8_t* image, uint64_t size, PeHeaders& out, std::string& problem) {
  out = PeHeaders();
  if (size < pe::kDosHeaderSize || image[0] != 'M' || image[1] != 'Z') {
    problem = "not a PE executable (no MZ header)";
    return false;
  }
  // Held in 64 bits, so the sums below cannot wrap for an offset near 4 GB.
  uint64_t e = readLe32(image + pe::kPeOffsetAt);
  if (e + pe::kOptionalHeaderAt > size || image[e] != 'P' || image[e + 1] != 'E' || image[e + 2] || image[e + 3]) {
    problem = "not a PE executable (no PE signature)";
    return false;
  }
  uint32_t count = readLe16(image + e + pe::kSectionCountAt);
  uint32_t optionalSize = readLe16(image + e + pe::kOptionalHeaderSizeAt);
  uint64_t opt = e + pe::kOptionalHeaderAt;
  // The whole section table is checked here at once, which lets the loop below read each section
  // header without a test of its own. The optional header needs at least 2 bytes for its magic.
  if (opt + optionalSize + static_cast<uint64_t>(count) * kSectionHeader > size || optionalSize < 2) {
    problem = "the PE headers lie outside the image";
    return false;
  }
  uint16_t magic = readLe16(image + opt);
  if (magic != pe::kPe32Magic && magic != pe::kPe32PlusMagic) {
    problem = "no PE32 or PE32+ optional header";
    return false;
  }
  out.pe32Plus = magic == pe::kPe32PlusMagic;
  uint32_t countAt = out.pe32Plus ? pe::kDirectoryCountAtPe32Plus : pe::kDirectoryCountAtPe32;
  uint32_t directoriesAt = countAt + pe::kDirectoryCountSize;
  // The fixed fields read below all lie before the directories, so this one test covers them.
  if (optionalSize < directoriesAt) {
    problem = "the optional header is too short";
    return false;
  }
  out.peOffset = static_cast<uint32_t>(e);
  out.optionalOffset = static_cast<uint32_t>(opt);
  out.sectionAlignment = readLe32(image + opt + pe::kSectionAlignmentAt);
  out.fileAlignment = readLe32(image + opt + pe::kFileAlignmentAt);
  out.sizeOfImage = readLe32(image + opt + pe::kImageSizeAt);
  out.sizeOfHeaders = readLe32(image + opt + pe::kHeadersSizeAt);
  out.checkSum = readLe32(image + opt + pe::kCheckSumAt);
  // The claimed count is cut to the entries that fit: a PE32 optional header of 136 bytes has room
  // for (136 - 96) / 8 = 5, even if it claims 16. peDirectory can then read any index below
  // directoryCount.
  out.directoryCount = std::min<uint32_t>(readLe32(image + opt + countAt),
                                          (optionalSize - directoriesAt) / pe::kDataDirectorySize);
  out.directoriesOffset = static_cast<uint32_t>(opt + directoriesAt);
  if (out.fileAlignment == 0 || out.sectionAlignment == 0) {
    problem = "the optional header has no alignments";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* s = image + opt + optionalSize + i * kSectionHeader;
    PeSection section;
    // A name that fills its whole field has no terminating zero, so the length is bounded by the
    // field.
    section.name.assign(reinterpret_cast<const char*>(s),
                        strnlen(reinterpret_cast<const char*>(s), pe::kSectionNameSize));
    section.virtualSize = readLe32(s + pe::kVirtualSizeAt);
    section.rva = readLe32(s + pe::kVirtualAddressAt);
    section.rawSize = readLe32(s + pe::kRawDataSizeAt);
    section.rawOffset = readLe32(s + pe::kRawDataOffsetAt);
    section.characteristics = readLe32(s + pe::kCharacteristicsAt);
    // A section without raw data may carry any file offset, so only those with data are checked.
    if (section.rawSize != 0 && static_cast<uint64_t>(section.rawOffset) + section.rawSize > size) {
      problem = "section " + section.name + " lies outside the image";
      return false;
    }
    out.sections.push_back(section);
  }
  return true;
}

void peDirectory(const uint8_t* image, const PeHeaders& h, int index, uint32_t& rva, uint32_t& size) {
  rva = size = 0;
  if (static_cast<uint32_t>(index) >= h.directoryCount) return;
  const uint8_t* entry = image + h.directoriesOffset + pe::kDataDirectorySize * index;
  rva = readLe32(entry);
  size = readLe32(entry + pe::kDirectorySizeAt);
}

ImageView peImageView(const uint8_t* image, uint64_t size, const PeHeaders& h) {
  ImageView view;
  view.bytes = image;
  view.size = size;
  for (const PeSection& s : h.sections) view.sections.push_back({s.rva, s.virtualSize, s.rawOffset, s.rawSize});
  return view;
}

bool readImageResources(const std::string& image, std::vector<ResourceEntry>& entries, std::string& problem) {
  entries.clear();
  PeHeaders h;
  if (!readPeHeaders(bytesOf(image), image.size(), h, problem)) return false;
  uint32_t rva = 0, size = 0;
  peDirectory(bytesOf(image), h, pe::kResourceDirectory, rva, size);
  // No resource directory is a valid image, reported as success with no entries.
  if (rva == 0) return true;
  return readResourceTree(peImageView(bytesOf(image), image.size(), h), rva, entries, problem);
}

// `out` must be another string than `image`: the old bytes are still read after `out` has been
// assigned. It is written only after all layout checks have passed, so a refusal leaves it
// unchanged.
bool replaceImageResources(const std::string& image, const std::vector<ResourceEntry>& entries, std::string& out,
                           std::string& problem) {
  const uint8_t* b = bytesOf(image);
  PeHeaders h;
  if (!readPeHeaders(b, image.size(), h, problem)) return false;
  uint32_t resourceRva = 0, resourceSize = 0, relocRva = 0, relocSize = 0;
  peDirectory(b, h, pe::kResourceDirectory, resourceRva, resourceSize);
  peDirectory(b, h, pe::kBaseRelocationDirectory, relocRva, relocSize);
  int r = sectionOf(h, resourceRva);
  // The tree must start exactly at the section's start, because the new tree is written there and
  // the directory keeps its RVA.
  if (resourceRva == 0 || r < 0 || h.sections[r].rva != resourceRva) {
    problem = "its resources are not a section of their own";
    return false;
  }
  // The other directories must lie before the resource section: only the
  // base relocations may follow it, as nothing in the image addresses them.
  int reloc = relocRva != 0 ? sectionOf(h, relocRva) : -1;
  for (uint32_t i = 0; i < h.directoryCount; ++i) {
    // The certificate directory holds a file offset, not an RVA, so looking it up among the
    // sections would mean nothing.
    if (i == pe::kResourceDirectory || i == pe::kCertificateDirectory || i == pe::kBaseRelocationDirectory) continue;
    uint32_t rva = 0, size = 0;
    peDirectory(b, h, static_cast<int>(i), rva, size);
    int s = rva != 0 ? sectionOf(h, rva) : -1;
    // A directory that is absent or lies in no section gives -1, which is below any `r` and
    // passes.
    if (s >= r) {
      problem = "data directory " + std::to_string(i) + " lies in or after its resource section";
      return false;
    }
  }
  // Everything before the resources is copied as it lies in the file.
  for (int i = 0; i < r; ++i)
    if (h.sections[i].rawSize != 0 &&
        static_cast<uint64_t>(h.sections[i].rawOffset) + h.sections[i].rawSize > h.sections[r].rawOffset) {
      problem = "section " + h.sections[i].name + " lies after its resources in the file";
      return false;
    }
  // Only the section with index `reloc` gets through, so at most one section can follow the
  // resources. It must begin with the relocations, because its new RVA is written into their
  // directory as it is.
  for (size_t i = r + 1; i < h.sections.size(); ++i) {
    if (static_cast<int>(i) != reloc || h.sections[i].rva != relocRva || h.sections[i].rawSize == 0) {
      problem = "section " + h.sections[i].name + " follows its resource section and holds more than relocations";
      return false;
    }
    if (h.sections[i].rva < h.sections[i - 1].rva || h.sections[i].rawOffset < h.sections[i - 1].rawOffset) {
      problem = "its sections after the resources are out of order";
      return false;
    }
  }
  // A relocation that patched the resources or the relocations themselves
  // would be moved away from its target.
  if (reloc > r) {
    ImageView view = peImageView(b, image.size(), h);
    const uint8_t* blocks = view.at(relocRva, relocSize);
    if (!blocks) {
      problem = "its base relocations lie outside the image";
      return false;
    }
    for (uint32_t at = 0; at + pe::kRelocationBlockHeaderSize <= relocSize;) {
      uint32_t page = readLe32(blocks + at), length = readLe32(blocks + at + pe::kRelocationBlockSizeAt);
      if (length < pe::kRelocationBlockHeaderSize || at + length > relocSize) {
        problem = "its base relocations are malformed";
        return false;
      }
      for (uint32_t k = at + pe::kRelocationBlockHeaderSize; k + pe::kRelocationEntrySize <= at + length;
           k += pe::kRelocationEntrySize) {
        uint16_t item = readLe16(blocks + k);
        // Type 0 only pads a block.
        if ((item >> 12) != 0 && page + (item & 0xFFFu) >= resourceRva) {
          problem = "a base relocation patches its resources or what follows them";
          return false;
        }
      }
      at += length;
    }
  }

  PeSection& res = h.sections[r];
  // The section keeps its RVA, which the tree needs for the addresses in its data entries.
  std::string tree = writeResourceTree(entries, res.rva);
  // The raw size is padded to the file alignment while the virtual size stays exact: a tree of
  // 0x1234 bytes with alignment 0x200 takes 0x1400 bytes in the file.
  uint32_t newRaw = alignUp(tree.size(), h.fileAlignment);
  out.assign(image, 0, res.rawOffset);
  out += tree;
  out.resize(res.rawOffset + static_cast<uint64_t>(newRaw), '\0');
  // Signed, as the section may shrink: from 2048 to 1536 bytes gives -512.
  int64_t initializedDelta = static_cast<int64_t>(newRaw) - res.rawSize;
  std::vector<PeSection> placed = h.sections;
  placed[r].virtualSize = static_cast<uint32_t>(tree.size());
  placed[r].rawSize = newRaw;
  for (size_t i = r + 1; i < placed.size(); ++i) {
    const PeSection& before = placed[i - 1];
    // With resources at 0x9000, a tree of 0x1234 bytes and alignment 0x1000, the relocations go to
    // 0xB000, the first boundary at or after 0xA234.
    placed[i].rva = alignUp(static_cast<uint64_t>(before.rva) + extentOf(before), h.sectionAlignment);
    // This equals the length of `out` at this point, so the header and the bytes appended next
    // agree. Gaps between the old sections, and bytes after the last one, are not carried over.
    placed[i].rawOffset = before.rawOffset + before.rawSize;
    out.append(image, h.sections[i].rawOffset, h.sections[i].rawSize);
  }
  // PeHeaders does not keep this size, and the section table starts right after the optional
  // header.
  uint32_t optionalSize = readLe16(b + h.peOffset + pe::kOptionalHeaderSizeAt);
  for (size_t i = r; i < placed.size(); ++i) {
    uint64_t s = h.optionalOffset + optionalSize + i * kSectionHeader;
    put32(out, s + pe::kVirtualSizeAt, placed[i].virtualSize);
    put32(out, s + pe::kVirtualAddressAt, placed[i].rva);
    put32(out, s + pe::kRawDataSizeAt, placed[i].rawSize);
    put32(out, s + pe::kRawDataOffsetAt, placed[i].rawOffset);
  }
  const PeSection& last = placed.back();
  // SizeOfImage is the end of the last section in memory, rounded up to the section alignment.
  put32(out, h.optionalOffset + pe::kImageSizeAt, alignUp(static_cast<uint64_t>(last.rva) + extentOf(last), h.sectionAlignment));
  // The total is adjusted only if this section was counted in it. The sum is made in 64 bits, so a
  // negative change subtracts: 10240 - 512 = 9728.
  if (res.characteristics & kInitializedData) {
    uint32_t initialized = readLe32(b + h.optionalOffset + pe::kInitializedDataSizeAt);
    put32(out, h.optionalOffset + pe::kInitializedDataSizeAt, static_cast<uint32_t>(initialized + initializedDelta));
  }
  put32(out, h.directoriesOffset + pe::kDataDirectorySize * pe::kResourceDirectory + pe::kDirectorySizeAt,
        static_cast<uint32_t>(tree.size()));
  // Only the address changes; the relocation data keeps its size.
  if (reloc > r)
    put32(out, h.directoriesOffset + pe::kDataDirectorySize * pe::kBaseRelocationDirectory, placed[reloc].rva);
  put32(out, h.checkSumOffset(), 0);
  return true;
}

// The pieces may be split anywhere, even inside a word, because each byte's weight follows from
// its file offset and not from its place in the buffer. Each byte must be fed exactly once, and
// fieldOffset must be set before the first call.
void PeChecksum::add(uint64_t offset, const uint8_t* bytes, size_t count) {
  auto inField = [this](uint64_t at) { return at >= fieldOffset && at < fieldOffset + 4; };
  size_t i = 0;
  while (i < count) {
    uint64_t at = offset + i;
    // The fast path takes a whole word at an even offset, clear of the checksum field.
    if ((at & 1) == 0 && i + 1 < count && !inField(at) && !inField(at + 1)) {
      sum += readLe16(bytes + i);
      i += 2;
      continue;
    }
    // A lone byte counts as the low half at an even offset and as the high half at an odd one:
    // 0x34 at 10 and 0x12 at 11 add 0x1234, as the word would. An odd last byte of the file thus
    // counts as if a zero followed.
    if (!inField(at)) sum += (at & 1) ? static_cast<uint64_t>(bytes[i]) << 8 : bytes[i];
    ++i;
  }
}

uint32_t PeChecksum::finish(uint64_t fileSize) const {
  // Works on a copy, so `sum` stays open for more pieces. Folding brings each carry back in at the
  // bottom: 0x2FFFF becomes 0x10001, then 2.
  uint64_t s = sum;
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint32_t>(s + fileSize);
}

bool writeFileChecksum(std::FILE* file, uint64_t fieldOffset, uint32_t& checksum) {
  PeChecksum sum;
  sum.fieldOffset = fieldOffset;
  std::vector<uint8_t> buffer(256 * 1024);
  uint64_t at = 0;
  // The stream must be open for reading and writing. Buffered output has to be flushed before the
  // same stream is read, or the sum could miss it.
  if (std::fflush(file) != 0 || !seekFile(file, 0)) return false;
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    sum.add(at, buffer.data(), got);
    at += got;
  }
  // fread returns 0 both at the end and on an error; without this test a partial sum would be
  // written as the checksum.
  if (std::ferror(file)) return false;
  checksum = sum.finish(at);
  uint8_t field[4];
  for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>((checksum >> (8 * i)) & 0xFF);
  // The seek is also what C requires between reading and writing on one stream.
  return seekFile(file, static_cast<int64_t>(fieldOffset)) && std::fwrite(field, 1, 4, file) == 4 &&
         std::fflush(file) == 0;
}
