/*
 * Supplies the portable readers with bytes from a Windows file handle, either directly or through
 * a buffer, and turns their failures into a logged, fatal message. Both sources advance the
 * handle's own position. The buffered one reads ahead, so the handle may stand beyond position(),
 * and moving it between reads would make the next refill fetch the wrong bytes.
 */
#include "media/media_source.h"

#include <cstring>

#include "base/errors.h"
#include "base/log.h"

namespace {

constexpr size_t kSourceBuffer = 64 * 1024;

}  // namespace

bool HandleSource::read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) {
  DWORD n = 0;
  BOOL ok = ReadFile(file_, buffer, count, &n, nullptr);
  // Taken on success too, when it may be a leftover value; the return value tells whether the read
  // failed.
  lastError = GetLastError();
  got = n;
  return ok != FALSE;
}

uint64_t HandleSource::remaining() const {
  LONG high = 0;
  DWORD low = SetFilePointer(file_, 0, &high, FILE_CURRENT);
  // The high half goes through DWORD first so that its sign bit is not extended into the 64-bit
  // result.
  uint64_t position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  uint64_t size = mediaFileSize(file_);
  return size > position ? size - position : 0;
}

BufferedFileSource::BufferedFileSource(HANDLE file, uint64_t start, uint64_t end)
    : file_(file), position_(start), end_(end), buffer_(kSourceBuffer) {
  seekTo(file, static_cast<int64_t>(start));
}

// A request may span refills: with 10 bytes buffered and 16 wanted, it copies 10, refills and
// copies 6.
bool BufferedFileSource::read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) {
  got = 0;
  lastError = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    if (bufferAt_ == bufferEnd_) {
      uint64_t left = remaining();
      if (left == 0) {
        // The end of the range counts as a successful but short read: `got` holds what was copied
        // before it.
        lastError = ERROR_HANDLE_EOF;
        return true;
      }
      // The buffer is empty here, so the handle stands at position_; the cap by `left` keeps the
      // read-ahead from passing end_.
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

void seekTo(HANDLE file, int64_t position) {
  // Position 0x100000010 is split into high 1 and low 0x10.
  LONG high = static_cast<LONG>(position >> 32);
  SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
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
