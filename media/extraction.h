// Restores the included files of the payload into the temporary directory.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/launch_context.h"

// Results of the operations below: 0 on success, 1 when reading the media file
// failed (damaged or cut short), 2 when writing failed (typically a full disk).
constexpr int kExtractOk = 0;
constexpr int kExtractReadFailed = 1;
constexpr int kExtractWriteFailed = 2;

// The included files of keys 2002/2003, from positions.filesOffset, into
// gLaunch.tempDir (the current directory by then); records where the files end
// (positions.unextractedOffset).
// A file that cannot be created is fatal (internal error 11). A name that
// would leave the directory or names a device (media/included_names.h) is
// refused with result 1, before anything is opened.
int extractIncludedFiles(PayloadPositions& positions);
// One included file at the current position of `media`: its 64-bit size, then
// its scrambled content. A size that is not positive creates no file.
int extractFile(HANDLE media, const std::string& target);
// Copies `count` bytes in 8192-byte chunks, XOR-ing them with the scrambling
// constant when `descramble` is set. Short reads continue; a failed read or the
// end of the input gives 1, a failed write 2.
int copyPayloadBytes(HANDLE in, HANDLE out, int64_t count, bool descramble);
