// A ByteSource over a Win32 file handle, for the portable table readers.
#pragma once
#include <windows.h>

#include "media/config_table.h"

class HandleSource : public ByteSource {
 public:
  explicit HandleSource(HANDLE file) : file_(file) {}
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override;

 private:
  HANDLE file_;
};

// Logs the failed reader's line and ends with its fatal message.
[[noreturn]] void failOnReadError(const ReadError& error);
