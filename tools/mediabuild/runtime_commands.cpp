/*
 * Implements two builder commands whose results are process exit codes. In both, the first element
 * of the argument list is skipped and the rest are the command's own arguments. Converting a
 * runtime builds and hashes a temporary file before the output is touched, while writing the
 * starter text goes straight to a file that must not exist yet. Failures are returned through the
 * shared message helpers, and success returns 0.
 */
#include "tools/mediabuild/runtime_commands.h"

#include "tools/mediabuild/command_output.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/runtime_archive.h"
#include "tools/mediabuild/sha256.h"
#include "tools/mediabuild/starter_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Converts a runtime folder or published archive into the archive a download
// serves, through a temporary file beside OUT; prints its SHA-256.
int runRuntimeArchive(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  // Stays 0 when the option is absent, which lets writeRuntimeArchive take a runtime of either
  // bitness.
  int bits = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--bits") {
      std::string value;
      if (!takeValue(args, i, value) || (value != "32" && value != "64"))
        return usageError("runtime-archive: --bits needs 32 or 64");
      bits = std::atoi(value.c_str());
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 2 || paths[0].empty() || paths[1].empty())
    return usageError("runtime-archive needs an input (folder, .zip or .tar.gz) and an output file");
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  // The process id keeps two runs that write the same output from sharing a temporary file.
  std::string temp = out + "." + std::to_string(currentProcessId()) + ".tmp";
  RuntimeArchive archive;
  std::string error, digest;
  // The chain stops at the first failure, so OUT is replaced only once the archive is complete and
  // its digest is known.
  bool ok = writeRuntimeArchive(in, temp, bits, archive, error) && sha256File(temp, digest, error) &&
            replaceFile(temp, out, error);
  if (!ok) {
    removeFile(temp);
    return failWith(error);
  }
  print("wrote " + out + ": " + std::to_string(archive.archiveSize) + " bytes, " + std::to_string(archive.files) +
        " files, " + std::to_string(archive.bitness) + "-bit java.exe, tar stream " + std::to_string(archive.tarSize) +
        " bytes (jre_tar_size)" + (archive.topFolder.empty() ? "" : ", top folder \"" + archive.topFolder + "\" taken away") +
        "\nsha256 " + digest + "\n");
  return 0;
}

// Writes the starter configuration to FILE (never over an existing one), or to
// standard output.
int runInit(const std::vector<std::string>& args) {
  if (args.size() > 2) return usageError("init takes at most one file");
  std::string text = starterConfig();
  if (args.size() == 1) {
    print(text);
    return 0;
  }
  const std::string& path = args[1];
  // The test must come before the "wb" open below, which would empty an existing file.
  FileHandle existing(openFile(path, "rb"));
  if (existing) return failWith(path + ": exists; init writes only a new file");
  FileHandle out(openFile(path, "wb"));
  // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
  // release() gives up ownership first, so that the handle does not close the file a second time.
  if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fclose(out.release()) != 0)
    return failWith(path + ": cannot write (" + errorText(errno) + ")");
  print("wrote " + path + ": a starter configuration; edit main_class, files and runtime\n");
  return 0;
}
