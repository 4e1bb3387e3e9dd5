// Restores the included files of the payload into the temporary directory.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// 0 on success, 1 when reading the media file failed, 2 when writing failed.
int extractIncludedFiles();
int extractFile(HANDLE media, const std::string& target);
int copyPayloadBytes(HANDLE in, HANDLE out, int64_t count, bool descramble);
