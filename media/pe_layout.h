// The PE format's fields by name, and where the payload of a media file
// starts: the end of the raw data of the last section, computed from the PE
// headers alone (not from the file size).
#pragma once
#include <cstdint>
#include <string>

// Where the values of the rule lie: the launcher's reader (media/media_file.cpp)
// seeks to them one by one, readPeLayout takes them from a buffer. The builder
// (tools/mediabuild) reads and writes the other fields named here.
namespace pe {

constexpr int64_t kDosHeaderSize = 64;         // in the file: "MZ" ... E
constexpr int64_t kPeOffsetAt = 60;            // in the file: E, the PE signature's offset
constexpr int64_t kMachineAt = 4;              // from E
constexpr uint16_t kMachineX86 = 0x14C;        // the machine types of the two stubs
constexpr uint16_t kMachineX64 = 0x8664;
constexpr int64_t kSectionCountAt = 6;         // from E
constexpr int64_t kOptionalHeaderSizeAt = 20;  // from E
constexpr int64_t kOptionalHeaderAt = 24;      // from E: after the signature and the file header
constexpr int64_t kSectionTableAt = kOptionalHeaderAt;  // from E, plus the optional header's size
constexpr int64_t kSectionHeaderSize = 40;

// From a section header.
constexpr int64_t kSectionNameSize = 8;        // Name, zero-padded, not always terminated
constexpr int64_t kVirtualSizeAt = 8;          // VirtualSize
constexpr int64_t kVirtualAddressAt = 12;      // VirtualAddress (the section's RVA)
constexpr int64_t kRawDataSizeAt = 16;         // SizeOfRawData
constexpr int64_t kRawDataOffsetAt = 20;       // PointerToRawData
constexpr int64_t kCharacteristicsAt = 36;     // Characteristics

// From the optional header; the same in PE32 and PE32+ up to the checksum.
constexpr uint16_t kPe32Magic = 0x10B;         // Magic, the first field
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr int64_t kInitializedDataSizeAt = 8;  // SizeOfInitializedData
constexpr int64_t kSectionAlignmentAt = 32;    // SectionAlignment
constexpr int64_t kFileAlignmentAt = 36;       // FileAlignment
constexpr int64_t kImageSizeAt = 56;           // SizeOfImage
constexpr int64_t kHeadersSizeAt = 60;         // SizeOfHeaders
constexpr int64_t kCheckSumAt = 64;            // CheckSum
// NumberOfRvaAndSizes, after the wider image base and stack and heap sizes of
// PE32+; the data directories follow it.
constexpr int64_t kDirectoryCountAtPe32 = 92;
constexpr int64_t kDirectoryCountAtPe32Plus = 108;
constexpr int64_t kDirectoryCountSize = 4;
constexpr int64_t kDataDirectorySize = 8;      // an RVA (a file offset for the certificates), then
constexpr int64_t kDirectorySizeAt = 4;        // the size

// Data directories by their published index.
constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;
constexpr int kBaseRelocationDirectory = 5;

// From an entry (WIN_CERTIFICATE) of the certificate table; each starts on an
// 8-byte boundary.
constexpr int64_t kCertificateHeaderSize = 8;  // dwLength (at 0), then
constexpr int64_t kCertificateRevisionAt = 4;  // wRevision and
constexpr int64_t kCertificateTypeAt = 6;      // wCertificateType
constexpr int64_t kCertificateAlignment = 8;

// From a block of the base relocations: the page's RVA (at 0) and the block's
// size, then 16-bit entries (a type in the top four bits, an offset in the page).
constexpr int64_t kRelocationBlockSizeAt = 4;
constexpr int64_t kRelocationBlockHeaderSize = 8;
constexpr int64_t kRelocationEntrySize = 2;

// S = E + 24 + H + (N - 1) * 40, the last section header's offset.
constexpr int64_t lastSectionHeaderAt(int64_t peOffset, int64_t optionalHeaderSize, int64_t sectionCount) {
  return peOffset + kSectionTableAt + optionalHeaderSize + (sectionCount - 1) * kSectionHeaderSize;
}

// P = PointerToRawData + SizeOfRawData, both taken as unsigned.
constexpr int64_t payloadStartAt(int32_t rawDataOffset, int32_t rawDataSize) {
  return static_cast<int64_t>(static_cast<uint32_t>(rawDataOffset)) + static_cast<uint32_t>(rawDataSize);
}

}  // namespace pe

struct PeLayout {
  int32_t peOffset = 0;          // E: 32-bit value at file offset 60
  int16_t sectionCount = 0;      // N: 16-bit value at E + 6
  int16_t optionalHeaderSize = 0;  // H: 16-bit value at E + 20
  int64_t lastSectionHeader = 0;   // S = E + 24 + H + (N - 1) * 40
  int32_t rawDataSize = 0;       // 32-bit value at S + 16
  int32_t rawDataOffset = 0;     // 32-bit value at S + 20
  int64_t payloadStart = 0;      // P = rawDataOffset + rawDataSize
};

// Reads the layout from the first `size` bytes of an image. Returns false and
// sets `error` when the bytes are no PE image or the headers point outside them.
bool readPeLayout(const uint8_t* image, uint64_t size, PeLayout& out, std::string& error);

// The machine type of a PE image (the 16-bit value at E + 4: 0x14C for x86,
// 0x8664 for x86-64) from its first `size` bytes; false when they are no PE image.
bool readPeMachine(const uint8_t* image, uint64_t size, uint16_t& machine);

// 32 for an x86 image's machine type, 64 for x86-64, 0 for any other.
constexpr int machineBitness(uint16_t machine) {
  return machine == pe::kMachineX86 ? 32 : machine == pe::kMachineX64 ? 64 : 0;
}
