// Byte sources over the media file for the portable table readers, and the
// position and size of the file they read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "media/config_table.h"

// Reads straight from the handle, one ReadFile per read; what remains runs
// to the end of the file.
class HandleSource : public ByteSource {
 public:
  explicit HandleSource(HANDLE file) : file_(file) {}
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override;
  uint64_t remaining() const override;

 private:
  HANDLE file_;
};

// Reads the table through a 64 KiB buffer from `start` up to `end` (exclusive),
// so that a table of millions of small entries costs thousands of ReadFile
// calls, not millions. position() is the logical position.
class BufferedFileSource : public ByteSource {
 public:
  BufferedFileSource(HANDLE file, uint64_t start, uint64_t end);
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override;
  uint64_t remaining() const override { return end_ > position_ ? end_ - position_ : 0; }
  uint64_t position() const { return position_; }

 private:
  HANDLE file_;
  uint64_t position_;
  uint64_t end_;
  std::vector<unsigned char> buffer_;
  size_t bufferAt_ = 0;
  size_t bufferEnd_ = 0;
};

// Moves the position of `file` to `position` bytes from the beginning.
void seekTo(HANDLE file, int64_t position);

// The size of an open file; 0 when it cannot be learned.
uint64_t mediaFileSize(HANDLE file);

// Logs the failed reader's line and ends with its fatal message.
[[noreturn]] void failOnReadError(const ReadError& error);
