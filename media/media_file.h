// The running executable as a media file: opening it, finding the payload
// behind its last section, and fatal readers at the current position.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/win_handles.h"
#include "media/config_table.h"

// GENERIC_READ, shared read/write; fatal when the file cannot be opened.
KernelHandle openMediaFile();
// Moves the position to the end of the last section's raw data, logging the
// PE values on the way.
void seekPayload(HANDLE file);
// The payload header at the current position: the magic, then, when it is
// right, the checksum flag, the stored CRC-32 and the covered length. A failed
// read is fatal as in the readers below; a wrong magic returns false with
// nothing read after it.
bool readPayloadHeader(HANDLE file, PayloadHeader& header);

// Each reads at the current position; a failed or short read is fatal with
// its own "Internal Error: ..." message.
int16_t readShort(HANDLE file);
int32_t readInt(HANDLE file);
int64_t readLong(HANDLE file);

// Current 32-bit position (media/media_source.h moves it).
uint32_t filePosition(HANDLE file);
