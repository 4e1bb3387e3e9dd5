/*
 * Rewrites the configuration in memory so that the build sees finished archives instead of raw
 * runtimes. A runtime to ship becomes a temporary archive that joins the included files, whereas a
 * converted download archive only supplies a digest and a stream size. Both share the stub's
 * bitness and one setting for the tar size. The shipped runtime is handled first, so its size is
 * the one kept when both are given.
 */
#include "tools/mediabuild/runtime_input.h"

#include "base/config_keys.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/file_names.h"
#include "tools/mediabuild/pe_file.h"
#include "tools/mediabuild/runtime_archive.h"
#include "tools/mediabuild/sha256.h"

namespace {

// 32 or 64 from the stub's machine type; 0 when it cannot be read (the build
// names that problem itself).
int stubBitness(const std::string& stubPath) {
  FileHandle stub;
  int64_t size = 0;
  PeLayout layout;
  uint16_t machine = 0;
  std::string ignored;
  if (!openInputFile(stubPath, stub, size, ignored) || !readFileLayout(stub.get(), size, stubPath, layout, ignored) ||
      !readFileMachine(stub.get(), layout, machine))
    return 0;
  // The result goes to writeRuntimeArchive as the required bitness, where 0 from the failure path
  // above switches the check off.
  return machineBitness(machine);
}

std::string describe(const RuntimeArchive& a) {
  return std::to_string(a.files) + " files, " + std::to_string(a.bitness) + "-bit java.exe, tar stream " +
         std::to_string(a.tarSize) + " bytes" + (a.topFolder.empty() ? "" : ", top folder \"" + a.topFolder + "\" taken away");
}

}  // namespace

bool prepareRuntimes(MediaConfig& config, const std::string& stubPath, const std::string& outPath,
                     std::vector<std::string>& temporaries, std::vector<std::string>& notes, std::string& error) {
  const int32_t sizeKey = keyNumber(ConfigKey::JreTarSize);
  int bits = stubBitness(stubPath);
  std::string base = outPath + "." + std::to_string(currentProcessId());
  if (!config.runtimePath.empty()) {
    // The archive is added under this name further down, so an entry that already folds to it is
    // refused before any conversion starts.
    for (const IncludedFile& f : config.files)
      if (foldFileName(f.name) == "jre.tar.gz") {
        error = config.runtimePath + ": \"runtime\" and the included file \"" + f.name + "\" are both the runtime";
        return false;
      }
    // The assignment below would silently overwrite a size given by the user, so its mere presence
    // is an error.
    if (config.narrow.count(sizeKey)) {
      error = config.runtimePath + ": the setting \"jre_tar_size\" is written from \"runtime\"; leave it out";
      return false;
    }
    std::string temp = base + ".jre.tar.gz";
    // Registered before it is written, so the caller also removes a file left by a failed
    // conversion.
    temporaries.push_back(temp);
    RuntimeArchive archive;
    if (!writeRuntimeArchive(config.runtimePath, temp, bits, archive, error)) return false;
    config.files.push_back({"jre.tar.gz", temp});
    // The count and the name list repeat what config.files holds and must change with it. With
    // "a.jar;b.jar" listed, the count becomes "3" and the names "a.jar;b.jar;jre.tar.gz".
    config.narrow[keyNumber(ConfigKey::FileCount)] = std::to_string(config.files.size());
    // operator[] creates an empty entry when no names were set, and then no leading ";" is
    // written.
    std::string& names = config.narrow[keyNumber(ConfigKey::FileNames)];
    names += (names.empty() ? "" : ";") + std::string("jre.tar.gz");
    config.narrow[sizeKey] = std::to_string(archive.tarSize);
    notes.push_back("runtime " + config.runtimePath + ": " + describe(archive));
  }
  if (!config.downloadArchivePath.empty()) {
    const std::string& input = config.downloadArchivePath;
    uint64_t tarSize = 0;
    if (needsConversion(input)) {
      std::string temp = base + ".download.tar.gz";
      temporaries.push_back(temp);
      RuntimeArchive archive;
      if (!writeRuntimeArchive(input, temp, bits, archive, error)) return false;
      std::string digest;
      if (!sha256File(temp, digest, error)) return false;
      // The digest is that of the converted archive, not of the input, and replaces any value
      // already stored under this key.
      config.narrow[keyNumber(ConfigKey::DownloadSha256)] = digest;
      tarSize = archive.tarSize;
      notes.push_back("download_archive " + input + ": " + describe(archive) + "; the download must serve what "
                      "\"mediabuild runtime-archive " + input + " OUT\" writes (SHA-256 " + digest + ")");
    } else if (tarGzLayout(input, tarSize) != TarGzLayout::AtTop) {
      tarSize = 0;  // served as it is; its digest came with the configuration
    }
    // A size already present, given by the user or set from the runtime above, wins; 0 means the
    // size is unknown and leaves the key unset.
    if (tarSize > 0 && !config.narrow.count(sizeKey)) config.narrow[sizeKey] = std::to_string(tarSize);
  }
  return true;
}
