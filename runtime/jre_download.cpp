#include "runtime/jre_download.h"

#include <windows.h>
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

namespace {

constexpr char kAgent[] = "velkit download agent";
constexpr char kArchive[] = "jre.tar.gz";
constexpr int kLengthTries = 20;
constexpr DWORD kRetryPauseMs = 300;
constexpr int kMessageControl = CTL_MESSAGE;
constexpr int kStatusControl = CTL_DOWNLOAD_STATUS;
constexpr int kCancelControl = 2;

// The entry points, looked up once in the system's "wininet.dll".
struct WinInet {
  decltype(&InternetOpenUrlA) openUrl = nullptr;
  decltype(&InternetOpenA) open = nullptr;
  decltype(&HttpQueryInfoA) queryInfo = nullptr;
  decltype(&InternetAttemptConnect) attemptConnect = nullptr;
  decltype(&InternetCloseHandle) closeHandle = nullptr;
  decltype(&InternetReadFile) readFile = nullptr;
  decltype(&InternetQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&InternetSetOptionA) setOption = nullptr;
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
      !lookUp(module, "InternetCloseHandle", api.closeHandle) || !lookUp(module, "InternetReadFile", api.readFile) ||
      !lookUp(module, "InternetQueryDataAvailable", api.queryDataAvailable) ||
      !lookUp(module, "InternetSetOptionA", api.setOption)) {
    logError("Could not load wininet functions");
    return false;
  }
  gWinInet = api;
  return true;
}

// How long the steps of one download may take (keys 10012, 10015, 10016).
struct DownloadLimits {
  uint32_t stallMs;     // without a byte of the body
  uint32_t responseMs;  // for one response's headers
  uint32_t lengthMs;    // from the first request to the last try for the length
};

DownloadLimits downloadLimits() {
  return {stallLimitMs(configInt(ConfigKey::DownloadStallLimit)),
          responseLimitMs(configInt(ConfigKey::DownloadResponseLimit)),
          lengthLimitMs(configInt(ConfigKey::DownloadLengthLimit))};
}

// The limits WinINet itself keeps where it honours them; the watchdogs of
// download_reader bound the waits where it does not.
void setTimeouts(HINTERNET internet, const DownloadLimits& limits) {
  const struct {
    DWORD option;
    DWORD value;
  } timeouts[] = {{INTERNET_OPTION_CONNECT_TIMEOUT, limits.responseMs},
                  {INTERNET_OPTION_SEND_TIMEOUT, limits.responseMs},
                  {INTERNET_OPTION_RECEIVE_TIMEOUT, limits.stallMs}};
  for (const auto& timeout : timeouts) {
    DWORD value = timeout.value;
    if (!gWinInet.setOption(internet, timeout.option, &value, sizeof value)) {
      logError("InternetSetOption %d failed with error code %d", static_cast<int>(timeout.option), lastError());
    }
  }
}

bool queryNumber(HINTERNET request, DWORD what, DWORD& number) {
  DWORD size = sizeof number;
  return gWinInet.queryInfo(request, what | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr) != FALSE;
}

// The Location header, or "" when there is none (or it does not fit).
std::string queryLocation(HINTERNET request) {
  std::vector<char> text(8192);
  DWORD size = static_cast<DWORD>(text.size());
  if (!gWinInet.queryInfo(request, HTTP_QUERY_LOCATION, text.data(), &size, nullptr) || size >= text.size()) {
    return std::string();
  }
  return std::string(text.data(), size);
}

// Opens `url` and follows its redirects; null when it cannot be opened, with
// the reason logged and `error` holding the code for the caller's line.
// WinINet's own following has no limit (a redirect loop went on for minutes
// under Wine), so it is switched off: each redirect is logged, at most
// kMaxRedirects are followed, and only to http and https URLs. A redirect
// status without a Location is taken as the answer, like any other status.
// `limitMs` bounds the whole wait, every redirect included.
HINTERNET openUrl(HINTERNET internet, const std::string& url, uint32_t limitMs, DWORD& error, OpenOutcome& opening) {
  const DWORD flags = INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
  DWORD start = GetTickCount();
  std::string current = url;
  for (int redirects = 0;;) {
    HINTERNET handle = nullptr;
    DWORD elapsed = GetTickCount() - start;
    OpenOutcome outcome = OpenOutcome::TimedOut;
    if (elapsed < limitMs) {
      outcome = openUrlWithin({gWinInet.openUrl, gWinInet.closeHandle, internet, current, flags}, limitMs - elapsed,
                              handle, error);
    }
    if (outcome == OpenOutcome::TimedOut) {
      logError("No response within %u ms", static_cast<unsigned>(limitMs));
      error = ERROR_INTERNET_TIMEOUT;
      opening = OpenOutcome::TimedOut;
      return nullptr;
    }
    if (outcome == OpenOutcome::Failed) {
      opening = OpenOutcome::Failed;
      return nullptr;
    }
    InternetHandle response(handle);
    DWORD status = 0;
    if (!queryNumber(response.get(), HTTP_QUERY_STATUS_CODE, status) || !isRedirectStatus(status)) {
      opening = OpenOutcome::Opened;
      return response.release();
    }
    std::string location = queryLocation(response.get());
    if (location.empty()) {
      opening = OpenOutcome::Opened;
      return response.release();
    }
    std::string target = resolveReference(current, location);
    opening = OpenOutcome::Failed;
    error = ERROR_HTTP_REDIRECT_FAILED;
    if (!isFollowableUrl(target)) {
      logError("Redirect to %s refused: only http and https are followed", target.c_str());
      return nullptr;
    }
    if (redirects == kMaxRedirects) {
      logError("More than %d redirects", kMaxRedirects);
      return nullptr;
    }
    ++redirects;
    logInfo("Redirected (HTTP status %d) to %s", static_cast<int>(status), target.c_str());
    current = target;
  }
}

void setStatusLine(HWND dialog, const std::wstring& text) { setDialogItemTextWide(dialog, kStatusControl, text.c_str()); }

// Key 20008 with the four figures, through the designed conversions only.
void showProgress(HWND dialog, uint32_t received, uint32_t length, uint32_t elapsedMs) {
  DownloadFigures figures = downloadFigures(received, length, elapsedMs);
  std::wstring format = configWideString(ConfigKey::TextDownloadProgress);
  std::wstring line = formatConfigured(format, {numberArgument(figures.receivedMb), numberArgument(figures.totalMb),
                                                 numberArgument(figures.percent), numberArgument(figures.speed)});
  setStatusLine(dialog, line);
  progressSetPosition(dialog, figures.barPosition);
}

// Reads the body into `destination` with the progress display; closes both
// handles. A failed transfer leaves no file behind.
bool copyUrlToFile(HWND dialog, InternetHandle& internet, InternetHandle& url, uint32_t length,
                   const char* destination, uint32_t stallLimit) {
  logInfo("file size: %d, handle %p", static_cast<int>(length), url.get());
  std::FILE* file = std::fopen(destination, "wb");
  if (file == nullptr) {
    logError("opening the destination file %s failed with error code %d", destination, lastError());
    return false;
  }
  BodyReader* reader = startBodyReader(gWinInet.queryDataAvailable, gWinInet.readFile, url.get());
  if (reader == nullptr) {
    logError("InternetReadFile failed with error code %d", lastError());
    std::fclose(file);
    DeleteFileA(destination);
    return false;
  }
  std::vector<char> buffer(kTransferChunk);
  uint32_t received = 0;
  DWORD start = GetTickCount();
  DWORD lastUpdate = 0;
  DWORD lastData = start;
  bool first = true;
  bool unshown = false;  // bytes arrived that the display does not show yet
  bool failed = false;
  while (received < length) {
    DWORD now = GetTickCount();
    uint32_t wait = bodyWaitMs(now - lastData, stallLimit, dialog != nullptr && unshown, now - lastUpdate);
    if (wait == 0) {
      // Fails like a body that ends early; the pending read keeps the URL
      // handle, so it is left to the end of the process.
      logError("No data received for %u ms", static_cast<unsigned>(stallLimit));
      logError("InternetReadFile failed with error code %d", ERROR_INTERNET_TIMEOUT);
      url.release();
      internet.release();
      failed = true;
      break;
    }
    uint32_t rest = length - received;
    DWORD got = 0, error = 0;
    ReadOutcome outcome =
        readBody(reader, buffer.data(), rest < kTransferChunk ? rest : kTransferChunk, wait, got, error);
    if (outcome == ReadOutcome::Pending) {
      // Reads may be small and the link quiet for a while: what has arrived is
      // shown once the display is due, not only with the next bytes.
      now = GetTickCount();
      if (dialog != nullptr && unshown && progressDue(false, now, lastUpdate)) {
        showProgress(dialog, received, length, now - start);
        lastUpdate = now;
        unshown = false;
      }
      continue;
    }
    if (outcome == ReadOutcome::Failed || got == 0) {
      logError("InternetReadFile failed with error code %d", static_cast<int>(error));
      failed = true;
      break;
    }
    lastData = GetTickCount();
    received += got;
    if (std::fwrite(buffer.data(), 1, got, file) < got) {
      int writeError = lastError();
      std::fclose(file);
      DeleteFileA(destination);
      stopBodyReader(reader);
      logError("writing the destination file %s failed with error code %d", destination, writeError);
      return false;
    }
    now = GetTickCount();
    unshown = true;
    if (dialog != nullptr && progressDue(first, now, lastUpdate)) {
      showProgress(dialog, received, length, now - start);
      lastUpdate = now;
      first = false;
      unshown = false;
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
  DownloadLimits limits = downloadLimits();
  setTimeouts(internet.get(), limits);
  DWORD start = GetTickCount();
  DWORD error = 0;
  OpenOutcome opening = OpenOutcome::Failed;
  InternetHandle request(openUrl(internet.get(), url, limits.responseMs, error, opening));
  if (!request) {
    // Closing the internet handle aborts a call that is still waiting.
    if (opening == OpenOutcome::TimedOut) internet.reset();
    logError("InternetOpenUrl failed with error code %d", static_cast<int>(error));
    return false;
  }
  // Without a length the body cannot be taken; a server may only be slow to
  // send its headers, so the URL is opened anew after every failed try, for as
  // long as the length limit allows.
  DWORD length = 0;
  bool known = false;
  for (int attemptNumber = 1; attemptNumber <= kLengthTries; ++attemptNumber) {
    if (queryNumber(request.get(), HTTP_QUERY_CONTENT_LENGTH, length)) {
      known = true;
      break;
    }
    logError("HttpQueryInfo (try %d) failed with error code %d", attemptNumber, lastError());
    Sleep(kRetryPauseMs);
    request.reset();
    if (GetTickCount() - start >= limits.lengthMs) {
      logError("No content length within %u ms", static_cast<unsigned>(limits.lengthMs));
      break;
    }
    request.reset(openUrl(internet.get(), url, limits.responseMs, error, opening));
    if (!request) {
      if (opening == OpenOutcome::TimedOut) internet.reset();
      logError("InternetOpenUrl 2 failed with error code %d", static_cast<int>(error));
      return false;
    }
  }
  if (!known) {
    logError("Giving up");
    return false;
  }
  DWORD status = 0;
  if (queryNumber(request.get(), HTTP_QUERY_STATUS_CODE, status)) logInfo("HTTP status %d", static_cast<int>(status));
  return copyUrlToFile(dialog, internet, request, length, destination, limits.stallMs);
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
  logInfo("Download location: %s", url.c_str());

  bool download = true;
  if (configInt(ConfigKey::AutoDownload) == 0) {
    LocateDialogInput input;
    input.downloadOffered = !url.empty();
    INT_PTR choice =
        DialogBoxParamA(reinterpret_cast<HINSTANCE>(gLaunch.instance), MAKEINTRESOURCEA(kLocateOrDownloadDialog),
                        dialog, locateOrDownloadProc, reinterpret_cast<LPARAM>(&input));
    if (choice == -1) logError("Could not show the locate-or-download dialog (error %d)", lastError());
    download = choice == kDownloadButton;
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
