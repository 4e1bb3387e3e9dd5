#include "jvmlaunch/vm_options.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cstring>

#include "base/command_line_narrow.h"
#include "base/config_store.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "jvmlaunch/class_path.h"
#include "jvmlaunch/variables.h"
#include "jvmlaunch/vm_option_lines.h"
#include "media/locale.h"

namespace {

const wchar_t kLocaleArgument[] = L"-Dsun.locale.formatasdefault=";
const char kLocaleDefault[] = "-Dsun.locale.formatasdefault=true";
// Includes nested deeper than this are not read.
constexpr size_t kMaxIncludeDepth = 16;

// Which file an option file is: the volume and file index of its open handle
// (the same for every spelling: a short name, another case, "..", a link), or
// where the system gives none, its canonical path.
struct FileIdentity {
  bool indexed = false;
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  std::string path;
};

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  if (a.indexed && b.indexed) return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
  return a.path == b.path;
}

FileIdentity identityOf(std::FILE* file, const std::string& path) {
  FileIdentity identity;
  identity.path = canonicalPath(path, false);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION information;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information)) {
    identity.indexed = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.indexHigh = information.nFileIndexHigh;
    identity.indexLow = information.nFileIndexLow;
  }
  return identity;
}

// The default file once opened; the option files being read, innermost last.
// A file already among them is not included again.
std::string gDefaultFilePath;
std::vector<FileIdentity> gFilesBeingRead;
// What this run has read of options files; once a bound stops it, nothing more is read.
OptionFileBudget gBudget;
bool gStopLogged = false;

// A Zone.Identifier stream is a few lines; more than this is not looked at.
constexpr DWORD kMaxZoneIdentifierBytes = 65536;

// An argument as narrow text in the ANSI code page, cut to an option's length.
std::string toAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  }
  if (out.size() > kMaxOptionLine) out.resize(kMaxOptionLine);
  return out;
}

// The zone that the file's "Zone.Identifier" stream names, -1 without one.
// Browsers write the stream on what they download; Explorer carries it on to
// what is unpacked from a downloaded archive.
int zoneOf(const std::string& path) {
  KernelHandle stream(CreateFileA((path + ":Zone.Identifier").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stream || GetFileType(stream.get()) != FILE_TYPE_DISK) return -1;
  std::string text(kMaxZoneIdentifierBytes, '\0');
  DWORD got = 0;
  DWORD total = 0;
  while (total < kMaxZoneIdentifierBytes &&
         ReadFile(stream.get(), &text[total], kMaxZoneIdentifierBytes - total, &got, nullptr) && got > 0)
    total += got;
  text.resize(total);
  return zoneIdentifierZone(text);
}

// Opens an options file in text mode, or refuses it with a log line: a device
// name (COM1 blocks the read for ever), anything but a file on disk (a pipe,
// "Z:\dev\zero" under Wine), a file that carries the mark of the web (a file
// that anyone can leave beside a download must not hand the JVM an agent).
std::FILE* openOptionsFile(const std::string& path) {
  if (pathNamesDevice(path)) {
    logInfo("not reading vmoptions from <%s>: the name is a device's", path.c_str());
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rt");
  if (file == nullptr) return nullptr;
  DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
  if (type != FILE_TYPE_DISK) {
    std::fclose(file);
    logInfo("not reading vmoptions from <%s>: not a file on disk (file type %lu)", path.c_str(),
            static_cast<unsigned long>(type));
    return nullptr;
  }
  int zone = zoneOf(path);
  if (isDownloadedZone(zone)) {
    std::fclose(file);
    logInfo("not reading vmoptions from <%s>: it carries the mark of the web (Zone.Identifier with ZoneId=%d)",
            path.c_str(), zone);
    return nullptr;
  }
  return file;
}

// One line when a bound first stops the reading, naming the file (or the
// include) where it stopped.
void logStopped(const std::string& where) {
  if (gStopLogged) return;
  gStopLogged = true;
  logInfo("not reading further vmoptions (stopped at <%s>): one run reads at most %s", where.c_str(),
          optionFileBoundText(gBudget.stoppedBy).c_str());
}

// The executable's path to derive the options file's names from: its long
// form, unless the code page lacks some of its characters (they became "?",
// which no file name holds). Then the folders as the system gave them (their
// 8.3 form) with the long file name where that one is representable, else the
// path as given; likewise without a long form.
std::string optionsFileStem(const std::string& executable) {
  char buffer[PATH_BUFFER];
  DWORD length = resolveLongPath(executable.c_str(), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return executable;
  std::string longForm(buffer, length);
  if (longForm.find('?') == std::string::npos) return longForm;
  size_t folderEnd = executable.find_last_of('\\');
  std::string name = longForm.substr(longForm.find_last_of('\\') + 1);
  if (folderEnd == std::string::npos || name.find('?') != std::string::npos) return executable;
  return executable.substr(0, folderEnd + 1) + name;
}

void includeOptionsFile(const char* base, const std::string& written, VmOptionList& list,
                        ClassPathDirectives& directives) {
  std::string name = written.substr(0, kMaxOptionLine);
  expandVariables(name);
  std::string path = resolvePath(name, base);
  if (!takeOptionInclude(gBudget)) {
    logStopped(path);
    return;
  }
  std::FILE* file = openOptionsFile(path);
  if (file != nullptr &&
      std::find(gFilesBeingRead.begin(), gFilesBeingRead.end(), identityOf(file, path)) != gFilesBeingRead.end()) {
    std::fclose(file);
    logInfo("not adding vmoptions from <%s>: the file is already being read (an include cycle)", path.c_str());
    return;
  }
  if (gFilesBeingRead.size() >= kMaxIncludeDepth) {
    if (file != nullptr) std::fclose(file);
    logInfo("not adding vmoptions from <%s>: includes nested deeper than %u files", path.c_str(),
            static_cast<unsigned>(kMaxIncludeDepth));
    return;
  }
  logInfo("adding vmoptions from <%s> (%s) (%p)", path.c_str(), name.c_str(), static_cast<void*>(file));
  readVmOptionsFile(path.c_str(), file, list, directives);
}

}  // namespace

void addOptionLine(const char* base, const std::string& text, VmOptionList& list, ClassPathDirectives& directives) {
  std::string value;
  switch (classifyOption(text, value)) {
    case OptionKind::Include:
      includeOptionsFile(base, value, list, directives);
      break;
    case OptionKind::ClassPathReplace:
      directives.replace = value;
      break;
    case OptionKind::ClassPathPrepend:
      directives.prepend = value;
      break;
    case OptionKind::ClassPathAppend:
      directives.append = value;
      break;
    case OptionKind::Option:
      list.push_back(text);
      break;
  }
}

void readVmOptionsFile(const char* base, std::FILE* file, VmOptionList& list, ClassPathDirectives& directives) {
  if (file == nullptr) return;
  std::string path = base != nullptr ? std::string(base) : gDefaultFilePath;
  gFilesBeingRead.push_back(identityOf(file, path));
  // Line by line: what a run reads is bounded, not the size of the file.
  std::string line;
  size_t consumed = 0;
  while (gBudget.stoppedBy == OptionFileBound::None && readOptionLine(file, line, consumed)) {
    if (!takeOptionLine(gBudget, consumed)) break;
    if (!normaliseOptionLine(line)) continue;
    expandVariables(line);
    std::string value;
    if (classifyOption(line, value) == OptionKind::Option && !takeOption(gBudget)) break;
    addOptionLine(base, line, list, directives);
  }
  std::fclose(file);
  if (gBudget.stoppedBy != OptionFileBound::None) logStopped(path);
  gFilesBeingRead.pop_back();
}

std::FILE* openDefaultVmOptionsFile() {
  const std::string& executable = getExecutablePath();
  std::string longForm = optionsFileStem(executable);

  std::string first = longForm.substr(0, longForm.size() >= 4 ? longForm.size() - 4 : 0) + ".vmoptions";
  std::FILE* file = openOptionsFile(first);
  logInfo("vmoptions: exe file: %s, long: %s, opts1: %s, file: %p", executable.c_str(), longForm.c_str(),
          first.c_str(), static_cast<void*>(file));
  if (file != nullptr) {
    gDefaultFilePath = first;
    return file;
  }
  std::string second = longForm + ".vmoptions";
  file = openOptionsFile(second);
  logInfo("vmoptions: opts2: %s, file: %p", second.c_str(), static_cast<void*>(file));
  if (file != nullptr) gDefaultFilePath = second;
  return file;
}

bool vmOptionsFileWanted() {
  return configString(ConfigKey::VmOptionsFile).empty() || configInt(ConfigKey::VmOptionsFile) != 0;
}

void addConfiguredOptions(const ArgumentList& arguments, VmOptionList& list, ClassPathDirectives& directives) {
  std::string options = configString(ConfigKey::VmOptions);
  expandVariables(options);
  std::vector<std::string> tokens;
  splitCommandLineNarrow(options, tokens);
  logInfo("adding options");
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "-include-options" && i + 1 < tokens.size()) {
      addOptionLine(nullptr, tokens[i] + " " + tokens[i + 1], list, directives);
      ++i;
    } else {
      addOptionLine(nullptr, tokens[i], list, directives);
    }
  }

  if (configInt(ConfigKey::JOptions) != 0) {
    for (const std::wstring& argument : arguments) {
      if (argumentStartsWith(argument, L"-J")) addOptionLine(nullptr, toAnsi(argument.substr(2)), list, directives);
    }
  }

  const std::wstring* localeArgument = nullptr;
  for (const std::wstring& argument : arguments) {
    if (argumentStartsWith(argument, kLocaleArgument)) localeArgument = &argument;
  }
  if (localeArgument == nullptr) {
    addOptionLine(nullptr, kLocaleDefault, list, directives);
    return;
  }
  std::string given = toAnsi(*localeArgument);
  addOptionLine(nullptr, given, list, directives);
  if (given == kLocaleDefault) return;
  std::string code;
  if (localeLanguage(code)) addOptionLine(nullptr, "-Duser.language=" + code, list, directives);
  if (localeCountry(code)) addOptionLine(nullptr, "-Duser.country=" + code, list, directives);
}

VmOptionList buildVmArgs(const VmOptionList& properties, const ArgumentList& arguments) {
  VmOptionList list = properties;
  ClassPathDirectives directives;
  addConfiguredOptions(arguments, list, directives);
  std::FILE* file = nullptr;
  if (vmOptionsFileWanted()) file = openDefaultVmOptionsFile();
  else logInfo("vmoptions: the options file beside the executable is turned off (key 10013)");
  logInfo("default vmoptions file: %p", static_cast<void*>(file));
  readVmOptionsFile(nullptr, file, list, directives);
  list.push_back(buildClassPathOption(directives));

  logInfo("vmoption count %d", static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) logInfo("vmoption %d: %s", static_cast<int>(i), list[i].c_str());
  return list;
}
