#include "media/integrity.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "launcher/errors.h"
#include "launcher/launch_context.h"
#include "launcher/log.h"
#include "media/config.h"
#include "media/crc32.h"
#include "media/media_file.h"
#include "media/payload_format.h"

namespace {

constexpr DWORD kCheckChunk = 16384;
constexpr int kProgressControl = 1001;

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
      failKey(1009, "34");
    }
    reg = crcUpdate(reg, buffer, got);
    done += got;
    if (dialog != nullptr) {
      int64_t percent = done * 100 / length;
      if (percent > shown) {
        SendDlgItemMessageA(dialog, kProgressControl, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        shown = percent;
      }
    }
  }
  return crcFinal(reg);
}

}  // namespace

void verifyPayload(HWND dialog) {
  HANDLE media = openMediaFile();
  seekPayload(media);
  logInfo("starting at %d", static_cast<int>(SetFilePointer(media, 0, nullptr, FILE_CURRENT)));

  uint32_t computed = 0;
  uint32_t stored = 1;
  // A wrong magic must fail even when a checksum follows that happens to match.
  bool magicOk = static_cast<uint32_t>(readInt(media)) == payload::kMagic;
  if (magicOk) stored = 0;

  if (gLaunch.integrityCheck && readInt(media) != 0) {
    stored = static_cast<uint32_t>(readInt(media));
    int64_t length = readLong(media);
    logInfo("verifying integrity length %I64d", length);
    computed = checksumCoveredRange(media, length, dialog);
    logInfo("checksums: %u %u %d %d", computed, stored, static_cast<int>(computed), static_cast<int>(stored));
  } else if (dialog != nullptr) {
    // No check phase: the later phases share the whole bar.
    SendDlgItemMessageA(dialog, kProgressControl, PBM_SETRANGE, 0, MAKELPARAM(100, 400));
    SendDlgItemMessageA(dialog, kProgressControl, PBM_SETPOS, 101, 0);
  }
  CloseHandle(media);

  if (!magicOk || stored != computed) {
    // Shown as a box in every mode: a damaged download must not pass silently.
    std::wstring text = configWideString(20016);
    std::wstring caption = configWideString(20013);
    MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_ICONERROR);
    exitLauncher(1);
  }
}
