// The PE layout of an open file, reading only as much of it as the headers need.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/pe_layout.h"

// False with `error` = "PATH: <why>" when the file is no PE image or its
// last section header lies outside it.
bool readFileLayout(std::FILE* file, int64_t fileSize, const std::string& path, PeLayout& layout,
                    std::string& error);

// The machine type of the file header (0x14C: the 32-bit stub, 0x8664: the
// 64-bit one) of a file whose layout readFileLayout gave; false when it cannot
// be read.
bool readFileMachine(std::FILE* file, const PeLayout& layout, uint16_t& machine);

// Data directory 4 of the optional header: where a signed image keeps its
// certificate table. Unlike every other directory it holds a file offset, not
// an RVA; the table lies after everything that the signature covers.
struct CertificateDirectory {
  int64_t entryOffset = 0;  // file position of the 8-byte entry; 0 when the optional header has none
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  bool named() const { return tableOffset != 0 || tableSize != 0; }
};

// The entry from the `size` bytes of an optional header that starts at file
// position `headerOffset`. A PE32 (magic 0x10B) or PE32+ (0x20B) header with
// at least five directories has one; any other leaves `out` empty, as the
// loader ignores directories beyond NumberOfRvaAndSizes.
void parseCertificateDirectory(const uint8_t* optionalHeader, uint64_t size, int64_t headerOffset,
                               CertificateDirectory& out);

// The same from an open file whose layout readFileLayout gave. False with
// `error` = "PATH: cannot read" when the optional header cannot be read.
bool readCertificateDirectory(std::FILE* file, const std::string& path, const PeLayout& layout,
                              CertificateDirectory& out, std::string& error);

// One WIN_CERTIFICATE of the table; each starts on an 8-byte boundary.
struct CertificateEntry {
  int64_t offset = 0;     // of its 8-byte header
  uint32_t length = 0;    // dwLength: header and content, without the alignment bytes
  uint16_t revision = 0;  // wRevision: 0x0200 for Authenticode today
  uint16_t type = 0;      // wCertificateType: 2 is a PKCS#7 SignedData (Authenticode)
};

constexpr uint16_t kCertificateTypePkcsSignedData = 2;
// More than this in one table is no signature made by a signing tool.
constexpr size_t kMaxCertificateEntries = 32;

// Walks the entries of the table that `dir` names. False with `problem` (a
// phrase without the path) when the table reaches past the file's end, holds
// no entry, or an entry's length leaves the table.
bool readCertificateEntries(std::FILE* file, int64_t fileSize, const CertificateDirectory& dir,
                            std::vector<CertificateEntry>& entries, std::string& problem);
