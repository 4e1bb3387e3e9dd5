// The running executable as a media file: opening it, finding the payload
// behind its last section, and fatal readers at the current position.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/win_handles.h"

// GENERIC_READ, shared read/write; fatal when the file cannot be opened.
KernelHandle openMediaFile();
// Moves the position to the end of the last section's raw data, logging the
// PE values on the way.
void seekPayload(HANDLE file);

// Each reads at the current position; a failed or short read is fatal with
// its own "Internal Error: ..." message.
int16_t readShort(HANDLE file);
int32_t readInt(HANDLE file);
int64_t readLong(HANDLE file);

// Current 32-bit position; moving it from the beginning.
uint32_t filePosition(HANDLE file);
void seekTo(HANDLE file, int64_t position);
