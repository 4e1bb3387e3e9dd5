// Reads a media file back the way the launcher does: payload start from the
// PE headers, header, CRC over the covered range, table, included files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/config_table.h"
#include "media/pe_layout.h"
#include "tools/mediabuild/pe_file.h"
#include "tools/mediabuild/resource_report.h"

struct IncludedFileInfo {
  std::string name;  // as in key 2003 (code-page bytes)
  int64_t size = 0;
  int64_t contentOffset = 0;  // of the first scrambled content byte
};

// An Authenticode signature: the certificate table that signing appends after
// the payload. Its content is not checked here (osslsigncode verify does).
struct SignatureInfo {
  bool present = false;  // the certificate directory names a table
  CertificateDirectory directory;
  std::vector<CertificateEntry> entries;
  std::string problem;  // empty when the table is whole and lies after the payload
};

struct MediaInfo {
  int64_t fileSize = 0;
  PeLayout layout;
  PayloadHeader header;
  bool coveredComplete = false;  // the file holds all covered bytes
  uint32_t computedCrc = 0;      // over the covered bytes present
  ConfigTable table;             // in file order
  int64_t filesOffset = 0;
  std::vector<IncludedFileInfo> files;
  int64_t unextractedOffset = 0;  // right after the last included file
  int64_t payloadEnd = 0;         // payload start + header + covered length
  SignatureInfo signature;
  uint16_t machine = 0;  // the stub's PE machine type (0x14C x86, 0x8664 x86-64); 0 when unread
  StubResourceInfo resources;  // readMediaFile only
};

// True when the header carries a checksum and it equals the computed one.
bool crcMatches(const MediaInfo& info);

// Payload start, header and CRC only. False with `error` = "PATH: <why>".
bool readMediaHeader(const std::string& path, MediaInfo& info, std::string& error);

// Everything: header, CRC, table and the included files' places.
bool readMediaFile(const std::string& path, MediaInfo& info, std::string& error);
