#include "media/config.h"

#include <new>

#include "base/config_store.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "media/locale.h"
#include "media/media_file.h"
#include "media/media_source.h"

namespace {

const ByteSource* gTableSource = nullptr;

// A table that asks for more memory than there is ends like a damaged one:
// with the message of the reader at work, not with an abort.
void tableOutOfMemory() {
  std::set_new_handler(nullptr);
  ReadError error;
  error.what = gTableSource != nullptr && gTableSource->reading != ReadFailure::None ? gTableSource->reading
                                                                                     : ReadFailure::ReadString;
  logError("out of memory while reading the configuration table");
  failOnReadError(error);
}

// Where the table's bytes end: the end of the checksummed range when the
// header names one inside the file, else the end of the file.
uint64_t tableEnd(HANDLE file, uint64_t tableStart, int32_t checksumFlag, int64_t coveredLength) {
  uint64_t end = mediaFileSize(file);
  if (checksumFlag != 0 && coveredLength > 0 && tableStart + static_cast<uint64_t>(coveredLength) <= end)
    end = tableStart + static_cast<uint64_t>(coveredLength);
  return end;
}

}  // namespace

PayloadPositions loadConfig(const ArgumentList& arguments) {
  KernelHandle file = openMediaFile();
  seekPayload(file.get());
  PayloadHeader header;
  if (!readPayloadHeader(file.get(), header)) {
    ReadError magic;
    magic.what = ReadFailure::Magic;
    failOnReadError(magic);
  }
  uint64_t tableStart = filePosition(file.get());

  BufferedFileSource src(file.get(), tableStart,
                         tableEnd(file.get(), tableStart, header.checksumFlag, header.coveredLength));
  gTableSource = &src;
  std::new_handler previous = std::set_new_handler(tableOutOfMemory);
  // Entries are stored as they are read, so what was read before a failure
  // stays: the error box takes its caption from key 1000.
  ConfigApplier applier(launcherConfig(), std::string());
  ReadError error;
  if (!readTableEntries(src, applier, error)) failOnReadError(error);
  std::string locale = selectLocale(arguments);
  setLocaleCodes(locale);
  applier.setLocale(locale);
  if (!readLanguageSections(src, applier, error)) failOnReadError(error);
  std::set_new_handler(previous);
  gTableSource = nullptr;

  PayloadPositions positions;
  positions.filesOffset = static_cast<uint32_t>(src.position());
  return positions;
}
