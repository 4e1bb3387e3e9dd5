/*
 * Builds a small 32-bit PE image in a string, for tests that need a stub. firstRawOffset and
 * peImageEnd work out the layout from the fixture's counts alone; makePeImage sizes its buffer by
 * them and writes the same offsets into the headers, so data and headers agree. A symbol table,
 * when asked for, is appended last, past the end that peImageEnd gives.
 */
#include "pe_fixture.h"

namespace {

constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kOptionalHeaderSize = 224;
constexpr uint32_t kFileAlignment = 0x200;

void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The 24 covers the 4-byte signature and the 20-byte file header; 40 is one section header. Two
// sections give 128 + 24 + 224 + 80 = 456, rounded up to 512; four give 536 and move the data to
// 1024.
uint32_t firstRawOffset(const PeFixture& f) {
  return alignUp(kPeOffset + 24 + kOptionalHeaderSize + 40 * f.sections, kFileAlignment);
}

}  // namespace

uint32_t peImageEnd(const PeFixture& f) { return firstRawOffset(f) + f.sections * f.rawSize; }

std::string makePeImage(const PeFixture& f) {
  std::string b(peImageEnd(f), '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, kPeOffset);
  b.replace(kPeOffset, 4, std::string("PE\0\0", 4));
  size_t coff = kPeOffset + 4;
  put16(b, coff, 0x14C);  // i386
  put16(b, coff + 2, f.sections);
  if (f.symbolCount > 0) {
    put32(b, coff + 8, peImageEnd(f));  // PointerToSymbolTable
    put32(b, coff + 12, f.symbolCount);
  }
  put16(b, coff + 16, kOptionalHeaderSize);
  put16(b, coff + 18, 0x0102);  // executable, 32-bit machine
  size_t opt = coff + 20;
  put16(b, opt, 0x10B);  // PE32
  put32(b, opt + 28, 0x400000);  // ImageBase
  put32(b, opt + 32, 0x1000);    // SectionAlignment
  put32(b, opt + 36, kFileAlignment);
  put32(b, opt + 56, 0x1000 * (f.sections + 1));  // SizeOfImage
  put32(b, opt + 60, firstRawOffset(f));          // SizeOfHeaders
  put16(b, opt + 68, 3);                          // console subsystem
  put32(b, opt + 92, 16);                         // NumberOfRvaAndSizes
  for (int i = 0; i < f.sections; ++i) {
    size_t s = opt + kOptionalHeaderSize + 40 * i;
    std::string name = ".sec" + std::to_string(i);
    b.replace(s, name.size(), name);
    put32(b, s + 8, f.rawSize);                        // VirtualSize
    put32(b, s + 12, 0x1000 * (i + 1));                // VirtualAddress
    put32(b, s + 16, f.rawSize);                       // SizeOfRawData
    put32(b, s + 20, firstRawOffset(f) + i * f.rawSize);  // PointerToRawData
    put32(b, s + 36, 0x60000020);                      // code, execute, read
  }
  // Runs before the symbols are appended, so it fills section data alone. As 7 is odd, 256 bytes
  // in a row all differ.
  for (uint32_t at = firstRawOffset(f); at < b.size(); ++at) b[at] = static_cast<char>(at * 7 + 3);
  if (f.symbolCount > 0) {
    std::string symbols(18 * f.symbolCount, '\0');
    for (uint32_t i = 0; i < f.symbolCount; ++i) symbols.replace(18 * i, 4, "_sym");
    b += symbols + std::string("\x04\0\0\0", 4);  // empty string table: its size field alone
  }
  return b;
}
