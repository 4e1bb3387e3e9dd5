#include "media/integrity.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/config_store.h"
#include "base/errors.h"
#include "base/internal_errors.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "desktop/progress_bar.h"
#include "media/crc32.h"
#include "media/media_file.h"

namespace {

constexpr DWORD kCheckChunk = 16384;

// CRC-32 of the `length` bytes at the current position; fatal (internal
// error 34) when the file ends early or a read fails. Moves the dialog's
// progress bar from 0 to 100 percent, touching it only when the percentage grows.
uint32_t checksumCoveredRange(HANDLE media, int64_t length, HWND dialog) {
  unsigned char buffer[kCheckChunk];
  uint32_t reg = crcInit();
  int64_t done = 0;
  int64_t shown = 0;
  while (done < length) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(kCheckChunk, length - done));
    DWORD got = 0;
    if (!ReadFile(media, buffer, want, &got, nullptr) || got == 0) {
      DWORD error = GetLastError();
      logError("check ReadFile failed %d %d %I64d", static_cast<int>(got), static_cast<int>(error), done);
      failKey(ConfigKey::ErrorInternal, internal_error::kCheckReadFailed);
    }
    reg = crcUpdate(reg, buffer, got);
    done += got;
    // Both are positive here: unsigned division, the smaller of the C
    // runtime's 64-bit helpers on 32-bit x86.
    int64_t percent = static_cast<int64_t>(static_cast<uint64_t>(done) * kProgressCheckEnd / static_cast<uint64_t>(length));
    if (percent > shown) {
      progressSetPosition(dialog, static_cast<int>(percent));
      shown = percent;
    }
  }
  return crcFinal(reg);
}

}  // namespace

void verifyPayload(HWND dialog) {
  KernelHandle media = openMediaFile();
  seekPayload(media.get());
  logInfo("starting at %d", static_cast<int>(filePosition(media.get())));

  uint32_t computed = 0;
  uint32_t stored = 1;
  // A wrong magic must fail even when a checksum follows that happens to match.
  PayloadHeader header;
  bool magicOk = readPayloadHeader(media.get(), header);
  if (magicOk) stored = 0;

  if (gLaunch.integrityCheck && magicOk && header.checksumFlag != 0) {
    stored = header.crc;
    int64_t length = header.coveredLength;
    logInfo("verifying integrity length %I64d", length);
    computed = checksumCoveredRange(media.get(), length, dialog);
    logInfo("checksums: %u %u %d %d", computed, stored, static_cast<int>(computed), static_cast<int>(stored));
  } else {
    progressSkipCheck(dialog);
  }
  media.reset();

  if (!magicOk || stored != computed) {
    if (!magicOk)
      logError("the payload is damaged: its magic number is wrong");
    else
      logError("the payload is damaged: checksum %u, expected %u", computed, stored);
    // Without boxes (quiet mode) the message goes to standard error as well,
    // first, naming the log that it keeps: an unattended installation that
    // gives up waiting for the box still has the reason.
    if (!gLaunch.errorBoxes) showErrorW(configWideString(ConfigKey::TextCorrupted).c_str());
    // Shown as a box in every mode: a damaged download must not pass silently.
    showConfiguredBox(dialog, ConfigKey::TextCorrupted, MB_ICONERROR);
    exitLauncher(1);
  }
}
