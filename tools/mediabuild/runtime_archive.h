// A Java runtime given as a folder, a .zip or a .tar.gz (with or without one
// top folder, as published runtime archives have) turned into "jre.tar.gz" in
// the layout the launcher's tar reader takes: the runtime's files at the top,
// regular files and folders only, ustar headers, names the reader accepts.
// The archive is the same for the same input (fixed times, owners and gzip
// header), so that a download's SHA-256 can be computed from its input.
#pragma once
#include <cstdint>
#include <string>

struct RuntimeArchive {
  uint64_t tarSize = 0;      // the uncompressed tar stream: key 151
  uint64_t archiveSize = 0;  // the gzip file
  int bitness = 0;           // of bin\java.exe: 32 or 64
  size_t files = 0;
  std::string topFolder;     // the folder taken away, empty when there was none
};

// True when `path` is a folder, or names a ".zip", ".tar.gz" or ".tgz" file.
bool isRuntimeInput(const std::string& path);

// Writes the archive of the runtime at `input` to `outPath`. `stubBitness` 32
// or 64 refuses a runtime whose java.exe is of the other kind; 0 takes either.
// Refuses a runtime without bin\java.exe and a bin\<type>\jvm.dll, links and
// other special entries, and names the reader would refuse. False with `error`
// = "INPUT: <why>".
bool writeRuntimeArchive(const std::string& input, const std::string& outPath, int stubBitness,
                         RuntimeArchive& result, std::string& error);

// How a .tar.gz holds a runtime: readable by the launcher's reader with
// bin\java.exe at the top (usable as it is), below one top folder (to be
// converted), or neither (not a runtime archive this builder knows).
enum class TarGzLayout { AtTop, BelowTopFolder, Other };
// `tarSize` is the uncompressed stream's size when the layout is AtTop.
TarGzLayout tarGzLayout(const std::string& path, uint64_t& tarSize);

// Whether a "download_archive" must be converted before it is published:
// a folder, a .zip, or a .tar.gz below one top folder.
bool needsConversion(const std::string& path);
