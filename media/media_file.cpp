#include "media/media_file.h"

#include "launcher/errors.h"
#include "launcher/log.h"
#include "launcher/paths.h"
#include "media/config_table.h"
#include "media/media_source.h"

namespace {

[[noreturn]] void readerFailed(const ReadError& error) {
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
  fail(readFailureMessage(error.what));
}

void seekTo(HANDLE file, int64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
}

}  // namespace

bool HandleSource::read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) {
  DWORD n = 0;
  BOOL ok = ReadFile(file_, buffer, count, &n, nullptr);
  lastError = GetLastError();
  got = n;
  return ok != FALSE;
}

void failOnReadError(const ReadError& error) { readerFailed(error); }

HANDLE openMediaFile() {
  const std::string& path = getExecutablePath();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    logError("Could not open %s", path.c_str());
    fail("Error opening media file. Please move this file to an ascii-only path like c:\\");
  }
  return file;
}

void seekPayload(HANDLE file) {
  seekTo(file, 60);
  int32_t e = readInt(file);
  seekTo(file, static_cast<int64_t>(e) + 6);
  int16_t n = readShort(file);
  logInfo("number of sections: %d", n);
  seekTo(file, static_cast<int64_t>(e) + 20);
  int16_t h = readShort(file);
  logInfo("size of optional headers: %d", h);
  int32_t s = e + 24 + h + (n - 1) * 40;
  logInfo("resSectionTableStart: %d", s);
  seekTo(file, static_cast<int64_t>(s) + 16);
  int32_t rawSize = readInt(file);
  seekTo(file, static_cast<int64_t>(s) + 20);
  int32_t rawOffset = readInt(file);
  logInfo("rawDataSize: %d, rawDataOffset: %d", rawSize, rawOffset);
  seekTo(file, static_cast<int64_t>(static_cast<uint32_t>(rawOffset)) + static_cast<uint32_t>(rawSize));
}

namespace {

// Runs a portable reader on the file's current position; a failure is fatal.
template <typename T>
T readOrFail(HANDLE file, bool (*reader)(ByteSource&, T&, ReadError&)) {
  HandleSource src(file);
  ReadError error;
  T value{};
  if (!reader(src, value, error)) readerFailed(error);
  return value;
}

}  // namespace

int16_t readShort(HANDLE file) { return readOrFail<int16_t>(file, readShort); }
int32_t readInt(HANDLE file) { return readOrFail<int32_t>(file, readInt); }
int64_t readLong(HANDLE file) { return readOrFail<int64_t>(file, readLong); }
std::string readString(HANDLE file) { return readOrFail<std::string>(file, readString); }

std::wstring readWString(HANDLE file) {
  std::u16string value = readOrFail<std::u16string>(file, readWString);
  return std::wstring(value.begin(), value.end());
}

uint32_t filePosition(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }
