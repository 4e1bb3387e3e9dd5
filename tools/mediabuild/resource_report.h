// What `inspect` shows of a media file's resources: the sizes of icon group
// 1001, the version information and the manifest's choices.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/mediabuild/manifest_text.h"
#include "tools/mediabuild/version_info.h"

struct IconReportEntry {
  int width = 0, height = 0;  // 256 where the group says 0
  int bitCount = 0;
  uint32_t bytes = 0;
  bool png = false;
};

struct StubResourceInfo {
  std::string problem;  // why the resources could not be read; empty when they were
  std::vector<IconReportEntry> icon;
  bool hasVersion = false;
  VersionInfo version;
  uint16_t versionCodePage = 0;
  bool hasManifest = false;
  ManifestChoices manifest;
};

// Reads the image in front of the payload (`imageEnd` bytes) of an open file.
void readStubResourceInfo(std::FILE* file, int64_t imageEnd, StubResourceInfo& out);

// "icon: 16x16 32-bit, 256x256 32-bit PNG" and the lines that follow.
std::string stubResourceText(const StubResourceInfo& info);
nlohmann::ordered_json stubResourceJson(const StubResourceInfo& info);
