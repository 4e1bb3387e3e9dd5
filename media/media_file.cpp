#include "media/media_file.h"

#include <cstring>

#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "media/config_table.h"
#include "media/media_source.h"
#include "media/pe_layout.h"

namespace {

constexpr size_t kSourceBuffer = 64 * 1024;

}  // namespace

bool HandleSource::read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) {
  DWORD n = 0;
  BOOL ok = ReadFile(file_, buffer, count, &n, nullptr);
  lastError = GetLastError();
  got = n;
  return ok != FALSE;
}

uint64_t HandleSource::remaining() const {
  LONG high = 0;
  DWORD low = SetFilePointer(file_, 0, &high, FILE_CURRENT);
  uint64_t position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  uint64_t size = mediaFileSize(file_);
  return size > position ? size - position : 0;
}

BufferedFileSource::BufferedFileSource(HANDLE file, uint64_t start, uint64_t end)
    : file_(file), position_(start), end_(end), buffer_(kSourceBuffer) {
  seekTo(file, static_cast<int64_t>(start));
}

bool BufferedFileSource::read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) {
  got = 0;
  lastError = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    if (bufferAt_ == bufferEnd_) {
      uint64_t left = remaining();
      if (left == 0) {
        lastError = ERROR_HANDLE_EOF;
        return true;
      }
      DWORD want = static_cast<DWORD>(left < buffer_.size() ? left : buffer_.size());
      DWORD n = 0;
      BOOL ok = ReadFile(file_, buffer_.data(), want, &n, nullptr);
      lastError = GetLastError();
      if (!ok) return false;
      if (n == 0) {
        lastError = ERROR_HANDLE_EOF;
        return true;
      }
      bufferAt_ = 0;
      bufferEnd_ = n;
    }
    size_t take = bufferEnd_ - bufferAt_;
    if (take > count - got) take = count - got;
    std::memcpy(out + got, buffer_.data() + bufferAt_, take);
    bufferAt_ += take;
    got += static_cast<uint32_t>(take);
    position_ += take;
  }
  return true;
}

uint64_t mediaFileSize(HANDLE file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

void failOnReadError(const ReadError& error) {
  switch (error.what) {
    case ReadFailure::ReadLong:
    case ReadFailure::ReadShort:
      logInfo("error %d\n", static_cast<int>(error.lastError));
      break;
    case ReadFailure::ReadInt:
      logInfo("error %d %d\n", static_cast<int>(error.lastError), static_cast<int>(error.bytesRead));
      break;
    default:
      break;
  }
  logError("%s", readFailureMessage(error.what));
  fail(readFailureMessage(error.what));
}

void seekTo(HANDLE file, int64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
}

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

int16_t readShort(HANDLE file) { return readOrFail<int16_t>(file, readShort); }
int32_t readInt(HANDLE file) { return readOrFail<int32_t>(file, readInt); }
int64_t readLong(HANDLE file) { return readOrFail<int64_t>(file, readLong); }

uint32_t filePosition(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }
