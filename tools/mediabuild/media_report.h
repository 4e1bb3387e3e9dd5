// What `inspect` prints about a media file, as text or as one JSON object
// (fields described in tools/CONFIG.md).
#pragma once
#include <string>

#include "tools/mediabuild/media_reader.h"

// Narrow texts are decoded from `codePage`, wide texts from UTF-16; both
// forms are UTF-8.
std::string formatMediaText(const std::string& path, const MediaInfo& info, int codePage);
std::string formatMediaJson(const std::string& path, const MediaInfo& info, int codePage);
