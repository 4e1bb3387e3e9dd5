// A stub's image in memory: its headers and sections, its resource tree, and
// the image written anew with another tree. Pure: bytes in, bytes out.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/pe_layout.h"
#include "tools/mediabuild/pe_resources.h"

struct PeSection {
  std::string name;
  uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0, characteristics = 0;
};

struct PeHeaders {
  uint32_t peOffset = 0;
  uint32_t optionalOffset = 0;  // file offset of the optional header
  bool pe32Plus = false;
  uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0, checkSum = 0;
  uint32_t directoryCount = 0;
  uint32_t directoriesOffset = 0;  // file offset of data directory 0
  std::vector<PeSection> sections;
  uint32_t checkSumOffset() const { return optionalOffset + static_cast<uint32_t>(pe::kCheckSumAt); }
};

// The headers of the `size` bytes of an image (up to its payload start).
// False with `problem` when they are no PE32 or PE32+ headers whose section
// table and raw data lie in the bytes.
bool readPeHeaders(const uint8_t* image, uint64_t size, PeHeaders& out, std::string& problem);

// RVA and size of data directory `index` (0, 0 when the header has none).
void peDirectory(const uint8_t* image, const PeHeaders& h, int index, uint32_t& rva, uint32_t& size);

ImageView peImageView(const uint8_t* image, uint64_t size, const PeHeaders& h);

// The resource tree of the image; an image without resources gives none.
bool readImageResources(const std::string& image, std::vector<ResourceEntry>& entries, std::string& problem);

// The image with its resource section holding `entries`: the section grows or
// shrinks in place; the sections after it (only the base relocations, which
// nothing addresses) move with their directory; SizeOfImage,
// SizeOfInitializedData and the resource directory follow; the checksum field
// is cleared (peChecksum fills it once the whole file is written). False with
// `problem` when the image's resources are not a section of their own, or a
// section after them is one that could not move.
bool replaceImageResources(const std::string& image, const std::vector<ResourceEntry>& entries, std::string& out,
                           std::string& problem);

// The header checksum as linkers and CheckSumMappedFile compute it: the 16-bit
// words of the file summed with end-around carry, the checksum field counted
// as zero, plus the file length. Fed in pieces at their file offsets.
struct PeChecksum {
  uint64_t fieldOffset = 0;
  uint64_t sum = 0;
  void add(uint64_t offset, const uint8_t* bytes, size_t count);
  uint32_t finish(uint64_t fileSize) const;
};

// Computes the checksum of the whole open file (read from its start) and
// writes it into the field at `fieldOffset`. False on a read or write error.
bool writeFileChecksum(std::FILE* file, uint64_t fieldOffset, uint32_t& checksum);
