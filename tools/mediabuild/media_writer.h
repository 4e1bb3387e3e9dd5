// Writes a media file: the stub's image up to its payload start, then the
// payload header, the configuration table, the scrambled included files and
// the Java side's data.
#pragma once
#include <cstdint>
#include <string>

#include "tools/mediabuild/config_file.h"

struct BuildResult {
  int64_t payloadStart = 0;
  int64_t droppedBytes = 0;  // stub bytes after the payload start (an old payload, symbols)
  int64_t fileSize = 0;
  uint32_t crc = 0;
};

// The table as the launcher reads it: narrow entries, wide entries, language
// sections, keys ascending within the two maps.
std::string encodeConfigTable(const MediaConfig& config);

// Builds `outPath` through a temporary file next to it, so a failed build
// leaves no output behind. False with `error` = "PATH: <why>".
bool buildMediaFile(const std::string& stubPath, const MediaConfig& config, const std::string& outPath,
                    BuildResult& result, std::string& error);
