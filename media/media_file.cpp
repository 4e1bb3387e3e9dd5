/*
 * Opens the running executable and walks its PE headers, one seek and one read per field, to the
 * place where the payload starts. All functions work on the position of the one handle:
 * seekPayload leaves it at the payload, and readPayloadHeader has to follow while it is still
 * there. The readers wrap the handle in a HandleSource and hand failures to failOnReadError, so
 * their callers receive only values that were really read.
 */
#include "media/media_file.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "media/config_table.h"
#include "media/media_source.h"
#include "media/pe_layout.h"

KernelHandle openMediaFile() {
  const std::string& path = getExecutablePath();
  KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    logError("Could not open %s", path.c_str());
    fail("Error opening media file. Please move this file to an ascii-only path like c:\\");
  }
  return file;
}

// Example: E = 128, H = 224 and N = 3 put the last section header at 128 + 24 + 224 + 80 = 456, so
// the size is read at 472 and the offset at 476; offset 4096 and size 512 then seek to 4608.
void seekPayload(HANDLE file) {
  seekTo(file, pe::kPeOffsetAt);
  int32_t e = readInt(file);
  seekTo(file, e + pe::kSectionCountAt);
  int16_t n = readShort(file);
  logInfo("number of sections: %d", n);
  seekTo(file, e + pe::kOptionalHeaderSizeAt);
  int16_t h = readShort(file);
  logInfo("size of optional headers: %d", h);
  // S as a 32-bit position: so the log line shows it and the seeks start from it.
  int32_t s = static_cast<int32_t>(pe::lastSectionHeaderAt(e, h, n));
  logInfo("resSectionTableStart: %d", s);
  seekTo(file, s + pe::kRawDataSizeAt);
  int32_t rawSize = readInt(file);
  seekTo(file, s + pe::kRawDataOffsetAt);
  int32_t rawOffset = readInt(file);
  logInfo("rawDataSize: %d, rawDataOffset: %d", rawSize, rawOffset);
  seekTo(file, pe::payloadStartAt(rawOffset, rawSize));
}

bool readPayloadHeader(HANDLE file, PayloadHeader& header) {
  HandleSource src(file);
  ReadError error;
  if (readPayloadHeader(src, header, error)) return true;
  // A wrong magic is left to the caller, which can then show its own message for a damaged
  // payload.
  if (error.what != ReadFailure::Magic) failOnReadError(error);
  return false;
}

namespace {

// Runs a portable reader on the file's current position; a failure is fatal.
template <typename T>
T readOrFail(HANDLE file, bool (*reader)(ByteSource&, T&, ReadError&)) {
  HandleSource src(file);
  ReadError error;
  T value{};
  if (!reader(src, value, error)) failOnReadError(error);
  return value;
}

}  // namespace

// The parameter type of readOrFail selects the ByteSource overload of the same name, so these
// three do not call themselves.
int16_t readShort(HANDLE file) { return readOrFail<int16_t>(file, readShort); }
int32_t readInt(HANDLE file) { return readOrFail<int32_t>(file, readInt); }
int64_t readLong(HANDLE file) { return readOrFail<int64_t>(file, readLong); }

uint32_t filePosition(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }
