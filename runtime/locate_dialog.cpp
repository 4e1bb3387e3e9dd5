#include "runtime/locate_dialog.h"

#include <commdlg.h>

#include <vector>

#include "base/bitness.h"
#include "base/config_store.h"
#include "base/configured_format.h"
#include "base/errors.h"
#include "base/install_started.h"
#include "base/launch_context.h"
#include "desktop/preparation_dialog.h"
#include "jvmlocate/library_loading.h"
#include "jvmlocate/registry_sources.h"

namespace {

constexpr size_t kTextLimit = 8191;  // the dialog's text buffers hold 8192 units
constexpr DWORD kFileBuffer = 8192;

// A narrow configuration text (a version) as shown in the dialog.
std::wstring widened(const std::string& text) {
  std::wstring wide;
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

void setTextFromKey(HWND dialog, int control, ConfigKey key) {
  setDialogItemTextWide(dialog, control, configWideString(key).c_str());
}

// The owner of message boxes before this dialog took the role.
HWND gPreviousBoxOwner = nullptr;

// The caller's choice, kept with the dialog for the commands after WM_INITDIALOG;
// false before it, as no Download is offered then.
bool downloadOffered(HWND dialog) { return GetWindowLongPtrA(dialog, DWLP_USER) != 0; }

void initDialog(HWND dialog, const LocateDialogInput& input) {
  SetWindowLongPtrA(dialog, DWLP_USER, input.downloadOffered ? 1 : 0);
  widenDialog(dialog);
  centerWindow(dialog);
  setWindowTextWide(dialog, configWideString(ConfigKey::TextCaption).c_str());
  setTextFromKey(dialog, IDCANCEL, ConfigKey::TextCancelButton);
  setTextFromKey(dialog, kLocateButton, ConfigKey::TextLocateButton);
  setTextFromKey(dialog, kDownloadButton, ConfigKey::TextDownloadButton);
  if (!input.downloadOffered) {
    // A hidden button that is still the default would be chosen by Enter and
    // start a download from no location: Locate takes its place.
    ShowWindow(GetDlgItem(dialog, kDownloadButton), SW_HIDE);
    EnableWindow(GetDlgItem(dialog, kDownloadButton), FALSE);
    SendMessageA(dialog, DM_SETDEFID, kLocateButton, 0);
  }
  setDialogItemTextWide(dialog, kDialogMessage, locateMessage(input.downloadOffered).c_str());
  // The error of a rejected choice belongs to this dialog, where the user acted.
  gPreviousBoxOwner = gLaunch.dialogWindow;
  gLaunch.dialogWindow = dialog;
}

void endDialog(HWND dialog, int result) {
  gLaunch.dialogWindow = gPreviousBoxOwner;
  EndDialog(dialog, result);
}

}  // namespace

std::wstring locateMessage(bool offered) {
  std::wstring format = configWideString(offered ? ConfigKey::TextLocateOrDownload : ConfigKey::TextLocateOnly);
  const std::string narrowBitness = kLauncherBitness;
  std::wstring bitness(narrowBitness.begin(), narrowBitness.end());
  // The format comes from the media file: only its one "%S" is filled in.
  std::wstring message = formatConfigured(format, {textArgument(bitness)});
  std::string minimum = configString(ConfigKey::MinVersion);
  std::string maximum = configString(ConfigKey::MaxVersion);
  if (!minimum.empty()) {
    message += L" (" + configWideString(ConfigKey::TextMinVersionLabel) + L" " + widened(minimum);
  }
  if (!maximum.empty()) {
    message += minimum.empty() ? L" (" : L", ";
    message += configWideString(ConfigKey::TextMaxVersionLabel) + L" " + widened(maximum);
  }
  if (!minimum.empty() || !maximum.empty()) message += L")";
  if (message.size() > kTextLimit) message.resize(kTextLimit);
  return message;
}

INT_PTR CALLBACK locateOrDownloadProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    initDialog(dialog, *reinterpret_cast<const LocateDialogInput*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int command = LOWORD(wParam);
  if (command == kLocateButton) {
    if (chooseJavaExe(dialog)) endDialog(dialog, kLocateButton);
  } else if (command == IDCANCEL) {
    // Cancel, Escape or the close box: the installer ends here.
    clearInstallStarted(InstallMarks::Both);
    exitLauncher(1);
  } else if (command != kDownloadButton || downloadOffered(dialog)) {
    endDialog(dialog, command);
  }
  return TRUE;
}

bool chooseJavaExe(HWND owner) {
  std::vector<char> file(kFileBuffer, '\0');
  std::string title = narrowDialogText(configWideString(ConfigKey::TextLocateTitle).c_str());
  OPENFILENAMEA choice;
  ZeroMemory(&choice, sizeof choice);
  // The structure without the fields added in Windows 2000 (76 bytes).
  choice.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  choice.hwndOwner = owner;
  choice.lpstrFilter = "Java EXE\0java.exe\0";
  choice.lpstrFile = file.data();
  choice.nMaxFile = kFileBuffer;
  choice.lpstrTitle = title.empty() ? nullptr : title.c_str();  // none: the system's own title
  choice.Flags = OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&choice)) return false;
  // A rejected runtime has shown its error (keys 1016 or 1019); the dialog stays.
  if (!LoadDLL(RuntimeFailure::Report, file.data(), RuntimeLocation::JavaExe)) return false;
  registerLocatedJvm(file.data());
  return true;
}
