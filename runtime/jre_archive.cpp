#include "runtime/jre_archive.h"

#include <windows.h>
#include <direct.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/config_store.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_format.h"
#include "base/win_handles.h"
#include "desktop/preparation_dialog.h"
#include "desktop/progress_bar.h"
#include "jvmlocate/library_loading.h"
#include "jvmlocate/pack200.h"
#include "runtime/gzip_stream.h"
#include "runtime/tar_reader.h"

namespace {

constexpr DWORD kProgressInterval = 200;

// ---------------------------------------------------------------- the files

struct Extraction {
  std::wstring destination;
  HWND dialog;
  int total;
  // Closed before a failure ends the process: an open archive could not be
  // deleted with the run directory.
  GzipStream* archive;
};

// Entry names are UTF-8; the files are made through the wide functions, so
// that lib/café.txt lands as café.txt whatever the ANSI code page.
std::wstring fromUtf8(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// A UTF-8 name or log line in the log's code page.
std::string shown(const std::string& text) { return narrowForDisplay(fromUtf8(text)); }

// Extraction moves the bar through 100 to 200 by the stream's uncompressed position.
void showProgress(const Extraction& x, const TarStream& stream) {
  if (x.dialog == nullptr || x.total <= 0) return;
  double share = static_cast<double>(stream.tell(stream.source)) / x.total * 100.0;
  // A total that is too small must not push the bar into the later phases (nor
  // the conversion beyond an int).
  if (share > 100.0) share = 100.0;
  if (share < 0.0) share = 0.0;
  progressSetPosition(x.dialog, kProgressCheckEnd + static_cast<int>(share));
}

// Creates every folder of `path` below the destination that does not exist yet
// ("a\b\c.txt" -> "<dest>\a", "<dest>\a\b"), so that an archive may list a
// file before its folders.
void createParents(const Extraction& x, const std::wstring& path) {
  for (size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
    CreateDirectoryW((x.destination + L"\\" + path.substr(0, cut)).c_str(), nullptr);
  }
}

void sinkLog(void*, bool error, const std::string& line) {
  if (error)
    logError("%s", shown(line).c_str());
  else
    logInfo("%s", shown(line).c_str());
}

void sinkDirectory(void* context, const std::string& name) {
  const Extraction& x = *static_cast<Extraction*>(context);
  std::wstring wide = fromUtf8(name);
  std::wstring path = x.destination + L"\\" + wide;
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() == ERROR_PATH_NOT_FOUND) {
    createParents(x, wide);
    CreateDirectoryW(path.c_str(), nullptr);
  }
}

struct FileWrite {
  HANDLE file;
  const Extraction* extraction;
  const TarStream* stream;
  DWORD lastUpdate;
};

bool writeChunk(void* context, const char* data, size_t size) {
  FileWrite& w = *static_cast<FileWrite*>(context);
  size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    if (!WriteFile(w.file, data + done, static_cast<DWORD>(size - done), &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  DWORD now = GetTickCount();
  if (now > w.lastUpdate + kProgressInterval) {
    w.lastUpdate = now;
    showProgress(*w.extraction, *w.stream);
  }
  return true;
}

// Copies the entry's data into a new file of that name below the destination.
// A file that cannot be created ends the process; a short or failed copy
// leaves what was written and returns false.
bool extractTarEntry(const TarStream& stream, const std::string& name, uint64_t size, const Extraction& x) {
  logInfo("extracting %s (size %d)", shown(name).c_str(), static_cast<int>(size));
  showProgress(x, stream);
  std::wstring wide = fromUtf8(name);
  std::wstring path = x.destination + L"\\" + wide;
  KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file && GetLastError() == ERROR_PATH_NOT_FOUND) {
    createParents(x, wide);
    file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) {
    std::string text = formatText("Could not open file %s\n", shown(name).c_str());
    logError("%s", text.c_str());
    gzipStreamClose(*x.archive);
    fail(text.c_str());
  }
  FileWrite w{file.get(), &x, &stream, 0};
  TarCopyProblem problem = TarCopyProblem::None;
  uint64_t written = copyTarData(stream, size, &w, writeChunk, problem);
  if (problem == TarCopyProblem::WriteFailed) {
    logError("stream error");
    return false;
  }
  // zlib reads ahead: a damaged stream may fail while a file is being copied.
  if (problem == TarCopyProblem::ReadFailed) logError("gzread failed");
  if (written >= size) return true;
  logError("sizes don't match: %d, %d", static_cast<int>(written), static_cast<int>(size));
  return false;
}

bool sinkFile(void* context, const TarStream& stream, const TarEntry& entry) {
  return extractTarEntry(stream, entry.name, entry.size, *static_cast<Extraction*>(context));
}

// Extracts the regular files and directories of a gzip-compressed tar archive
// below `destination`; true when at least one file was extracted and nothing failed.
bool untarGz(const char* archive, const char* destination, HWND dialog, int total) {
  GzipStream file;
  if (!gzipStreamOpen(file, archive)) {
    logError("Could not open gz-file");
    return false;
  }
  std::wstring wideDestination;
  if (!toWidePath(destination, wideDestination)) wideDestination.assign(destination, destination + strlen(destination));
  Extraction x{wideDestination, dialog, total, &file};
  TarStream stream = gzipStreamTar(file);
  TarSink sink{&x, sinkLog, sinkDirectory, sinkFile};
  bool result = untarStream(stream, sink);
  gzipStreamClose(file);
  if (result)
    logInfo("untaring JRE was successful");
  else
    logError("untaring JRE was unsuccessful");
  return result;
}

void startUnpackTicker(HWND dialog) {
  if (dialog == nullptr) return;
  startDetachedThread(unpackTickerThread, dialog, THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace

void extractJreArchive(HWND__* dialog) {
  DWORD start = GetTickCount();
  logInfo("extracting JRE");
  if (_mkdir("jre") != 0) logError("Could not create JRE dir");
  if (!untarGz("jre.tar.gz", "jre", dialog, configInt(ConfigKey::JreTarSize))) {
    logError("Could not untar JRE");
    fail("The bundled JRE is corrupted. If you downloaded the setup file please download it again.");
  }
  DeleteFileA("jre.tar.gz");
  untarDuration = GetTickCount() - start;
  if (configInt(ConfigKey::JrePacked) != 0) {
    logInfo("JRE is packed");
    startUnpackTicker(dialog);
    unpackJre("jre");
    // Archives whose runtime sits in a nested "jre" folder.
    unpackJre("jre\\jre");
    unpackDone = true;
  }
  loadExtractedJre();
}

void loadExtractedJre() {
  char buffer[PATH_BUFFER];
  std::string directory = _fullpath(buffer, "jre", sizeof buffer) != nullptr ? buffer : "jre";
  logInfo("JRE dir: %s", directory.c_str());
  if (LoadDLL(RuntimeFailure::Quiet, directory.c_str(), RuntimeLocation::Home)) return;
  logError("Could not load bundled JRE. Trying to find another JRE.");
  if (LoadDLL(RuntimeFailure::Quiet, nullptr, RuntimeLocation::Home)) return;
  logError("Could not find another JRE.");
  fail("Could not use bundled JRE. Please send this log file to your software vendor:");
}
