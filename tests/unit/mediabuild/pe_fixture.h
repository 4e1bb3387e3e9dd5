// Minimal PE images built byte by byte, as stubs for the media-file builder.
#pragma once
#include <cstdint>
#include <string>

struct PeFixture {
  int sections = 2;
  uint32_t rawSize = 0x200;    // SizeOfRawData of each section
  uint32_t symbolCount = 0;    // > 0: a COFF symbol table (18 bytes each) and a 4-byte string table follow the sections
};

// DOS header, PE signature, file header, a 224-byte optional header, the
// section table and the sections' raw data (a byte pattern). The payload
// start computed from the headers is peImageEnd(fixture).
std::string makePeImage(const PeFixture& fixture);
uint32_t peImageEnd(const PeFixture& fixture);
