#include "media/extraction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/config_store.h"
#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/win_handles.h"
#include "media/included_names.h"
#include "media/media_file.h"
#include "media/scrambling.h"

namespace {

constexpr DWORD kCopyChunk = 8192;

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

ExtractResult extractIncludedFiles(PayloadPositions& positions) {
  logInfo("extracting files");
  int count = configInt(ConfigKey::FileCount);
  logInfo("Included files: %d", count);
  if (count == 0) return ExtractResult::Ok;

  KernelHandle media = openMediaFile();
  SetFilePointer(media.get(), static_cast<LONG>(positions.filesOffset), nullptr, FILE_BEGIN);

  std::vector<std::string> names = includedFileNames(configString(ConfigKey::FileNames));
  for (size_t i = 0; i < names.size() && static_cast<int64_t>(i) < count; ++i) {
    std::string target = gLaunch.tempDir + "\\" + names[i];
    NameProblem problem = checkIncludedName(names[i]);
    if (problem != NameProblem::None) {
      // The builder refuses such names: only a damaged or foreign table holds
      // one. A device name would send the payload to a port or to nowhere.
      logError(problem == NameProblem::DeviceName ? "file name %s is a reserved device name"
               : problem == NameProblem::ZeroByte   ? "file name %s holds a zero byte"
                                                    : "file name %s leaves the temporary directory",
               names[i].c_str());
      logError("Failed to extract %s", target.c_str());
      return ExtractResult::ReadFailed;
    }
    createFirstLevel(names[i]);
    ExtractResult result = extractFile(media.get(), target);
    if (result != ExtractResult::Ok) {
      logError("Failed to extract %s", target.c_str());
      return result;
    }
  }
  positions.unextractedOffset = filePosition(media.get());
  logInfo("extracting files done");
  return ExtractResult::Ok;
}

ExtractResult extractFile(HANDLE media, const std::string& target) {
  int64_t size = readLong(media);
  logInfo("extracting %s (size: %I64d)", target.c_str(), size);
  if (size <= 0) return ExtractResult::Ok;
  KernelHandle file(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    logError("Could not create %s (error %d)", target.c_str(), static_cast<int>(GetLastError()));
    failKey(ConfigKey::ErrorInternal, internal_error::kFileNotCreated);
  }
  // The half-written file is closed on failure too, so that the exit can remove
  // it with the temporary directory.
  return copyPayloadBytes(media, file.get(), size, true);
}

ExtractResult copyPayloadBytes(HANDLE in, HANDLE out, int64_t count, bool descramble) {
  unsigned char buffer[kCopyChunk];
  int64_t copied = 0;
  while (copied < count) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(kCopyChunk, count - copied));
    DWORD got = 0;
    if (!ReadFile(in, buffer, want, &got, nullptr) || got == 0) {
      DWORD error = GetLastError();
      logError("ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(error), copied);
      return ExtractResult::ReadFailed;
    }
    if (descramble) descrambleBytes(buffer, got);
    DWORD offset = 0;
    while (offset < got) {
      DWORD written = 0;
      // A write that reports success without progress would loop for ever.
      if (!WriteFile(out, buffer + offset, got - offset, &written, nullptr) || written == 0) {
        DWORD error = GetLastError();
        logError("WriteFile failed %d %d", static_cast<int>(got - offset), static_cast<int>(error));
        return ExtractResult::WriteFailed;
      }
      offset += written;
    }
    copied += got;
  }
  return ExtractResult::Ok;
}
