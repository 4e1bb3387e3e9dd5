#include "media/extraction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/errors.h"
#include "launcher/launch_context.h"
#include "launcher/log.h"
#include "media/config.h"
#include "media/media_file.h"
#include "media/payload_format.h"

namespace {

constexpr DWORD kCopyChunk = 8192;

// Closes a file handle on every way out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// XOR with the scrambling constant, four bytes at a time: a byte loop (which
// the size-optimised build does not vectorise) costs more than the copy itself.
void descrambleBytes(unsigned char* bytes, DWORD count) {
  const uint32_t mask = payload::kScrambleByte * 0x01010101u;
  DWORD i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    word ^= mask;
    std::memcpy(bytes + i, &word, 4);
  }
  for (; i < count; ++i) bytes[i] ^= payload::kScrambleByte;
}

// Creates the first directory level of `name` ("user\Updater.jar" -> "<tempDir>\user").
// Only one level: a deeper name then fails when its file is created.
void createFirstLevel(const std::string& name) {
  size_t slash = name.find('\\');
  if (slash == std::string::npos) return;
  std::string directory = gLaunch.tempDir + "\\" + name.substr(0, slash);
  logInfo("creating directory %s", directory.c_str());
  if (!CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    logError("failed to create directory %s", directory.c_str());
  }
}

}  // namespace

std::vector<std::string> includedFileNames() {
  std::string list = configString(2003);
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool isSafeIncludedName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Windows drops trailing dots and blanks of a component, so ".. " and "..." mean "..".
    std::string part = name.substr(start, end - start);
    if (part.find_first_not_of(". ") == std::string::npos && std::count(part.begin(), part.end(), '.') >= 2)
      return false;
    start = end + 1;
  }
  return true;
}

int extractIncludedFiles() {
  logInfo("extracting files");
  int count = configInt(2002);
  logInfo("Included files: %d", count);
  if (count == 0) return kExtractOk;

  FileHandle media(openMediaFile());
  SetFilePointer(media.get(), static_cast<LONG>(filesOffset()), nullptr, FILE_BEGIN);

  std::vector<std::string> names = includedFileNames();
  for (size_t i = 0; i < names.size() && static_cast<int64_t>(i) < count; ++i) {
    std::string target = gLaunch.tempDir + "\\" + names[i];
    if (!isSafeIncludedName(names[i])) {
      // Only a damaged table (read with "-nocheck") holds such a name.
      logError("file name %s leaves the temporary directory", names[i].c_str());
      logError("Failed to extract %s", target.c_str());
      return kExtractReadFailed;
    }
    createFirstLevel(names[i]);
    int result = extractFile(media.get(), target);
    if (result != kExtractOk) {
      logError("Failed to extract %s", target.c_str());
      return result;
    }
  }
  setUnextractedOffset(filePosition(media.get()));
  logInfo("extracting files done");
  return kExtractOk;
}

int extractFile(HANDLE media, const std::string& target) {
  int64_t size = readLong(media);
  logInfo("extracting %s (size: %I64d)", target.c_str(), size);
  if (size <= 0) return kExtractOk;
  FileHandle file(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) failKey(1009, "11");
  // The half-written file is closed on failure too, so that the exit can remove
  // it with the temporary directory.
  return copyPayloadBytes(media, file.get(), size, true);
}

int copyPayloadBytes(HANDLE in, HANDLE out, int64_t count, bool descramble) {
  unsigned char buffer[kCopyChunk];
  int64_t copied = 0;
  while (copied < count) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(kCopyChunk, count - copied));
    DWORD got = 0;
    if (!ReadFile(in, buffer, want, &got, nullptr) || got == 0) {
      DWORD error = GetLastError();
      logError("ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(error), copied);
      return kExtractReadFailed;
    }
    if (descramble) descrambleBytes(buffer, got);
    DWORD offset = 0;
    while (offset < got) {
      DWORD written = 0;
      // A write that reports success without progress would loop for ever.
      if (!WriteFile(out, buffer + offset, got - offset, &written, nullptr) || written == 0) {
        DWORD error = GetLastError();
        logError("WriteFile failed %d %d", static_cast<int>(got - offset), static_cast<int>(error));
        return kExtractWriteFailed;
      }
      offset += written;
    }
    copied += got;
  }
  return kExtractOk;
}
