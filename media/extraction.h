// Restores the included files of the payload into the temporary directory.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/launch_context.h"

// Results of the operations below: ReadFailed when reading the media file
// failed (damaged or cut short), WriteFailed when writing failed (typically a
// full disk).
enum class ExtractResult { Ok = 0, ReadFailed = 1, WriteFailed = 2 };

// The included files of keys 2002/2003, from positions.filesOffset, into
// gLaunch.tempDir (the current directory by then); records where the files end
// (positions.unextractedOffset).
// A file that cannot be created is fatal (internal error 11). A name that
// would leave the directory or names a device (media/included_names.h) is
// refused with ReadFailed, before anything is opened.
ExtractResult extractIncludedFiles(PayloadPositions& positions);
// One included file at the current position of `media`: its 64-bit size, then
// its scrambled content. A size that is not positive creates no file.
ExtractResult extractFile(HANDLE media, const std::string& target);
// Copies `count` bytes in 8192-byte chunks, XOR-ing them with the scrambling
// constant when `descramble` is set. Short reads continue; a failed read or the
// end of the input gives ReadFailed, a failed write WriteFailed.
ExtractResult copyPayloadBytes(HANDLE in, HANDLE out, int64_t count, bool descramble);
