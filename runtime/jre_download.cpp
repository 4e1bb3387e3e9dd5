#include "runtime/jre_download.h"

#include <windows.h>
#include <commctrl.h>
#include <wininet.h>

#include <cstdio>
#include <vector>

#include "base/config_store.h"
#include "base/configured_format.h"
#include "base/errors.h"
#include "base/launch_context.h"
#include "base/log.h"
#include "base/owned_handle.h"
#include "desktop/preparation_dialog.h"
#include "desktop/progress_bar.h"
#include "resources/resource_ids.h"
#include "runtime/download_reader.h"
#include "runtime/download_rules.h"
#include "runtime/download_sha256.h"
#include "runtime/download_system_library.h"
#include "runtime/locate_dialog.h"

volatile bool downloadOffered = false;

namespace {

constexpr char kAgent[] = "velkit download agent";
constexpr char kArchive[] = "jre.tar.gz";
constexpr int kLengthTries = 20;
constexpr DWORD kRetryPauseMs = 300;
constexpr int kLocateDialog = RES_LOCATE_DIALOG;
constexpr INT_PTR kDownloadChosen = CTL_DOWNLOAD;
constexpr int kMessageControl = CTL_MESSAGE;
constexpr int kStatusControl = CTL_DOWNLOAD_STATUS;
constexpr int kCancelControl = 2;

// The six entry points, looked up once in the system's "wininet.dll".
struct WinInet {
  decltype(&InternetOpenUrlA) openUrl = nullptr;
  decltype(&InternetOpenA) open = nullptr;
  decltype(&HttpQueryInfoA) queryInfo = nullptr;
  decltype(&InternetAttemptConnect) attemptConnect = nullptr;
  decltype(&InternetCloseHandle) closeHandle = nullptr;
  decltype(&InternetReadFile) readFile = nullptr;
};
WinInet gWinInet;

struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle h) { return h != nullptr; }
  static void close(Handle h) {
    DWORD error = GetLastError();
    gWinInet.closeHandle(h);
    SetLastError(error);
  }
};
using InternetHandle = OwnedHandle<InternetHandleTraits>;

int lastError() { return static_cast<int>(GetLastError()); }

bool loadWinInet() {
  HMODULE module = loadSystemLibrary("wininet.dll");
  if (module == nullptr) {
    logError("Could not load wininet.dll");
    return false;
  }
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  if (length > 0 && length < sizeof path) logInfo("Loaded %s", path);
  WinInet api;
  if (!lookUp(module, "InternetOpenUrlA", api.openUrl) || !lookUp(module, "InternetOpenA", api.open) ||
      !lookUp(module, "HttpQueryInfoA", api.queryInfo) ||
      !lookUp(module, "InternetAttemptConnect", api.attemptConnect) ||
      !lookUp(module, "InternetCloseHandle", api.closeHandle) || !lookUp(module, "InternetReadFile", api.readFile)) {
    logError("Could not load wininet functions");
    return false;
  }
  gWinInet = api;
  return true;
}

HINTERNET openUrl(HINTERNET internet, const std::string& url) {
  return gWinInet.openUrl(internet, url.c_str(), nullptr, 0, INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE, 0);
}

void setStatusLine(HWND dialog, const std::wstring& text) { setDialogItemTextWide(dialog, kStatusControl, text.c_str()); }

// Key 20008 with the four figures, through the designed conversions only.
void showProgress(HWND dialog, uint32_t received, uint32_t length, uint32_t elapsedMs) {
  DownloadFigures figures = downloadFigures(received, length, elapsedMs);
  std::wstring format = configWideString(ConfigKey::TextDownloadProgress);
  std::u16string line = formatConfigured(std::u16string(format.begin(), format.end()),
                                         {numberArgument(figures.receivedMb), numberArgument(figures.totalMb),
                                          numberArgument(figures.percent), numberArgument(figures.speed)});
  setStatusLine(dialog, std::wstring(line.begin(), line.end()));
  progressSetPosition(dialog, figures.barPosition);
}

// Reads the body into `destination` with the progress display; closes both
// handles. A failed transfer leaves no file behind.
bool copyUrlToFile(HWND dialog, InternetHandle& internet, InternetHandle& url, uint32_t length,
                   const char* destination) {
  logInfo("file size: %d, handle %p", static_cast<int>(length), url.get());
  std::FILE* file = std::fopen(destination, "wb");
  if (file == nullptr) {
    logError("opening the destination file %s failed with error code %d", destination, lastError());
    return false;
  }
  BodyReader* reader = startBodyReader(gWinInet.readFile, url.get());
  if (reader == nullptr) {
    logError("InternetReadFile failed with error code %d", lastError());
    std::fclose(file);
    DeleteFileA(destination);
    return false;
  }
  uint32_t stallLimit = stallLimitMs(configInt(ConfigKey::DownloadStallLimit));
  std::vector<char> buffer(kTransferChunk);
  uint32_t received = 0;
  DWORD start = GetTickCount();
  DWORD lastUpdate = 0;
  bool first = true;
  bool failed = false;
  while (received < length) {
    uint32_t rest = length - received;
    DWORD got = 0, error = 0;
    ReadOutcome outcome = readBody(reader, buffer.data(), rest < kTransferChunk ? rest : kTransferChunk,
                                   stallLimit, got, error);
    if (outcome == ReadOutcome::Stalled) {
      // Fails like a body that ends early; the blocked read keeps the URL
      // handle, so it is left to the end of the process.
      logError("No data received for %u ms", static_cast<unsigned>(stallLimit));
      logError("InternetReadFile failed with error code %d", ERROR_INTERNET_TIMEOUT);
      url.release();
      internet.release();
      failed = true;
      break;
    }
    if (outcome == ReadOutcome::Failed || got == 0) {
      logError("InternetReadFile failed with error code %d", static_cast<int>(error));
      failed = true;
      break;
    }
    received += got;
    if (std::fwrite(buffer.data(), 1, got, file) < got) {
      int writeError = lastError();
      std::fclose(file);
      DeleteFileA(destination);
      stopBodyReader(reader);
      logError("writing the destination file %s failed with error code %d", destination, writeError);
      return false;
    }
    DWORD now = GetTickCount();
    if (dialog != nullptr && progressDue(first, now, lastUpdate)) {
      showProgress(dialog, received, length, now - start);
      lastUpdate = now;
      first = false;
    }
  }
  stopBodyReader(reader);
  if (failed) {
    std::fclose(file);
    DeleteFileA(destination);
    return false;
  }
  // The last buffered bytes reach the disk only here: a failure now is a
  // failed write, not a complete archive.
  if (std::fclose(file) != 0) {
    int writeError = lastError();
    DeleteFileA(destination);
    logError("writing the destination file %s failed with error code %d", destination, writeError);
    return false;
  }
  logInfo("download successful");
  return true;
}

// Connects, opens the URL, learns the content length (retrying) and
// transfers the body into `destination`.
bool downloadUrlToFile(HWND dialog, const std::string& url, const char* destination) {
  if (dialog != nullptr) setStatusLine(dialog, configWideString(ConfigKey::TextConnecting));
  DWORD attempt = gWinInet.attemptConnect(0);
  if (attempt != ERROR_SUCCESS) logError("InternetAttemptConnect returned %d", static_cast<int>(attempt));

  InternetHandle internet(gWinInet.open(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!internet) {
    logError("InternetOpen failed with error code %d", lastError());
    return false;
  }
  InternetHandle request(openUrl(internet.get(), url));
  if (!request) {
    logError("InternetOpenUrl failed with error code %d", lastError());
    return false;
  }
  // Without a length the body cannot be taken; a server may only be slow to
  // send its headers, so the URL is opened anew after every failed try.
  DWORD length = 0;
  bool known = false;
  for (int attemptNumber = 1; attemptNumber <= kLengthTries; ++attemptNumber) {
    DWORD size = sizeof length;
    if (gWinInet.queryInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                           nullptr)) {
      known = true;
      break;
    }
    logError("HttpQueryInfo (try %d) failed with error code %d", attemptNumber, lastError());
    Sleep(kRetryPauseMs);
    request.reset();
    request.reset(openUrl(internet.get(), url));
    if (!request) {
      logError("InternetOpenUrl 2 failed with error code %d", lastError());
      return false;
    }
  }
  if (!known) {
    logError("Giving up");
    return false;
  }
  DWORD status = 0, size = sizeof status;
  if (gWinInet.queryInfo(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    logInfo("HTTP status %d", static_cast<int>(status));
  }
  return copyUrlToFile(dialog, internet, request, length, destination);
}

// What the configuration asks of the archive to come; refuses a download that
// nothing could vouch for before a byte is fetched.
ArchiveCheck checkConfiguredDigest(Sha256Digest& expected) {
  std::string text = configString(ConfigKey::DownloadSha256);
  ArchiveCheck check = archiveCheck(text, configInt(ConfigKey::DownloadUnverified), expected);
  if (check == ArchiveCheck::Missing) {
    logError("No SHA-256 digest is configured for the downloaded runtime archive");
  } else if (check == ArchiveCheck::Malformed) {
    logError("The configured SHA-256 digest of the runtime archive is not 64 hexadecimal digits: %s", text.c_str());
  }
  return check;
}

// The downloaded archive against the configured digest; an archive that does
// not match is deleted, so that nothing unpacks it.
bool verifyArchive(const char* path, ArchiveCheck check, const Sha256Digest& expected) {
  if (check == ArchiveCheck::Unverified) {
    logInfo("The downloaded runtime archive %s was not verified (download_unverified); "
            "only its gzip trailer is checked while it is unpacked", path);
    return true;
  }
  Sha256Digest actual{};
  std::string problem;
  if (!sha256OfFile(path, actual, problem)) {
    logError("Could not compute the SHA-256 of %s: %s", path, problem.c_str());
    DeleteFileA(path);
    return false;
  }
  if (actual != expected) {
    logError("SHA-256 of %s is %s, expected %s", path, sha256Text(actual).c_str(), sha256Text(expected).c_str());
    DeleteFileA(path);
    return false;
  }
  logInfo("SHA-256 of %s matches: %s", path, sha256Text(actual).c_str());
  return true;
}

void showStatusControl(HWND dialog, bool show) {
  HWND status = GetDlgItem(dialog, kStatusControl);
  if (status != nullptr) ShowWindow(status, show ? SW_SHOW : SW_HIDE);
}

}  // namespace

DWORD WINAPI downloadJreThread(LPVOID parameter) {
  HWND dialog = static_cast<HWND>(parameter);
  std::string url = configString(ConfigKey::DownloadUrl);
  downloadOffered = !url.empty();
  logInfo("Download location: %s", url.c_str());

  bool download = true;
  if (configInt(ConfigKey::AutoDownload) == 0) {
    INT_PTR choice = DialogBoxParamA(reinterpret_cast<HINSTANCE>(gLaunch.instance), MAKEINTRESOURCEA(kLocateDialog),
                                     dialog, locateOrDownloadProc, 0);
    if (choice == -1) logError("Could not show the locate-or-download dialog (error %d)", lastError());
    download = choice == kDownloadChosen;
  }
  if (download) {
    logInfo("Downloading JRE");
    downloadJre(dialog, url);
    logInfo("Done");
    gLaunch.jreIncluded = true;
  }
  if (dialog != nullptr && configInt(ConfigKey::DirectMode) != 0) EndDialog(dialog, 0);
  return 0;
}

void downloadJre(HWND dialog, const std::string& url) {
  if (dialog != nullptr) {
    setDialogItemTextWide(dialog, kMessageControl, configWideString(ConfigKey::TextDownloadStatus).c_str());
    setDialogItemTextWide(dialog, kCancelControl, configWideString(ConfigKey::TextCancelButton).c_str());
    showStatusControl(dialog, true);
  }
  Sha256Digest expected{};
  ArchiveCheck check = checkConfiguredDigest(expected);
  if (check == ArchiveCheck::Missing || check == ArchiveCheck::Malformed) failW(ConfigKey::TextDownloadFailed);
  if (!loadWinInet()) failW(ConfigKey::TextDownloadInitFailed);
  if (!downloadUrlToFile(dialog, url, kArchive)) failW(ConfigKey::TextDownloadFailed);
  if (!verifyArchive(kArchive, check, expected)) failW(ConfigKey::TextDownloadFailed);
  if (dialog != nullptr) showStatusControl(dialog, false);
}
