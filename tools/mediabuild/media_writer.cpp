/*
 * Builds a media file by placing a payload after the sections of a launcher stub. buildMediaFile
 * checks the stub, rewrites its image if there are resources to set, measures the inputs and
 * settles the final size before it creates any output. writePayload then streams the table, the
 * included files and the Java data through a PayloadSink, which keeps the CRC, and fills in the
 * header last. All output goes to a temporary file that replaces the target only after every step
 * has succeeded. The layout must agree with what media_reader.cpp reads.
 */
#include "tools/mediabuild/media_writer.h"

#include "base/little_endian.h"
#include "media/crc32.h"
#include "media/payload_format.h"
#include "media/scrambling.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/pe_file.h"
#include "tools/mediabuild/pe_image.h"
#include "tools/mediabuild/stub_resources.h"
#include "tools/mediabuild/text_encoding.h"

#include <cerrno>
#include <vector>

namespace {

// Inputs are copied in pieces of this size, so memory use does not grow with them.
constexpr size_t kChunk = 64 * 1024;

void putInt32(std::string& out, uint32_t v) { appendLe(out, v, 4); }

void putInt64(std::string& out, uint64_t v) { appendLe(out, v, 8); }

// The length counts bytes, not characters: a two-unit UTF-16 text is stored with length 4. No
// terminator follows.
void putBytes(std::string& out, const std::string& bytes) {
  putInt32(out, static_cast<uint32_t>(bytes.size()));
  out += bytes;
}

// Output with a running CRC over everything written after the header.
struct PayloadSink {
  // Both pointers are borrowed; the sink neither closes the file nor keeps the path alive.
  std::FILE* file = nullptr;
  const std::string* path = nullptr;
  // Holds the running value. It becomes the stored checksum only after crcFinal.
  uint32_t crc = crcInit();

  bool write(const void* bytes, size_t count, std::string& error) {
    crc = crcUpdate(crc, bytes, count);
    if (std::fwrite(bytes, 1, count, file) == count) return true;
    error = *path + ": cannot write (" + errorText(errno) + ")";
    return false;
  }
};

// Copies `count` bytes of `in` to the sink, scrambled when asked; fails when
// the input ends early (it changed since its size was taken).
bool copyStream(std::FILE* in, const std::string& inPath, int64_t count, bool scramble, PayloadSink& sink,
                std::string& error) {
  std::vector<uint8_t> buffer(kChunk);
  while (count > 0) {
    // Never asks for more than count, so the bytes written cannot exceed the size already put into
    // the file.
    size_t want = count < static_cast<int64_t>(kChunk) ? static_cast<size_t>(count) : kChunk;
    size_t got = std::fread(buffer.data(), 1, want, in);
    if (got != want) {
      // A short read is either an error or the end of the file; ferror tells which.
      error = inPath + (std::ferror(in) ? ": cannot read (" + errorText(errno) + ")" : ": changed while being read");
      return false;
    }
    if (scramble)
      descrambleBytes(buffer.data(), got);
    // Comes after the scrambling step, so the CRC is over the bytes as they are stored, which is
    // what the reader computes it from.
    if (!sink.write(buffer.data(), got, error)) return false;
    count -= static_cast<int64_t>(got);
  }
  return true;
}

// Used for the stub image. It bypasses the sink because the stub lies before the covered range and
// must not enter the CRC.
bool copyPlain(std::FILE* in, const std::string& inPath, std::FILE* out, const std::string& outPath, int64_t count,
               std::string& error) {
  std::vector<uint8_t> buffer(kChunk);
  while (count > 0) {
    size_t want = count < static_cast<int64_t>(kChunk) ? static_cast<size_t>(count) : kChunk;
    if (std::fread(buffer.data(), 1, want, in) != want) {
      error = inPath + ": cannot read";
      return false;
    }
    if (std::fwrite(buffer.data(), 1, want, out) != want) {
      error = outPath + ": cannot write (" + errorText(errno) + ")";
      return false;
    }
    count -= static_cast<int64_t>(want);
  }
  return true;
}

// Sizes taken before writing begins. Entry i of files belongs to config.files[i], and javaData
// stays 0 when no path is set.
struct InputSizes {
  std::vector<int64_t> files;
  int64_t javaData = 0;
};

// Opens each input just long enough to learn its size. A missing one is found here, before any
// output exists. Sizes are appended, so the structure must come in empty.
bool measureInputs(const MediaConfig& config, InputSizes& sizes, std::string& error) {
  for (const IncludedFile& f : config.files) {
    FileHandle h;
    int64_t size = 0;
    if (!openInputFile(f.sourcePath, h, size, error)) return false;
    sizes.files.push_back(size);
  }
  if (!config.javaDataPath.empty()) {
    FileHandle h;
    if (!openInputFile(config.javaDataPath, h, sizes.javaData, error)) return false;
  }
  return true;
}

// Everything after the stub image; `out` is positioned at the payload start.
bool writePayload(std::FILE* out, const std::string& outPath, const MediaConfig& config, const std::string& table,
                  const InputSizes& sizes, int64_t payloadStart, uint64_t coveredLength, uint32_t& crc,
                  std::string& error) {
  // Zeros hold the place of the header, since the CRC is not known until all the data has been
  // written.
  std::string header(payload::kHeaderSize, '\0');
  if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
    error = outPath + ": cannot write (" + errorText(errno) + ")";
    return false;
  }
  // Created after the placeholder is written, so the header stays out of the CRC.
  PayloadSink sink{out, &outPath};
  if (!sink.write(table.data(), table.size(), error)) return false;
  for (size_t i = 0; i < config.files.size(); ++i) {
    const IncludedFile& f = config.files[i];
    std::string sizeField;
    putInt64(sizeField, static_cast<uint64_t>(sizes.files[i]));
    FileHandle in;
    int64_t size = 0;
    if (!openInputFile(f.sourcePath, in, size, error)) return false;
    // The size was already counted into coveredLength, so a file that has changed since then would
    // make the header wrong.
    if (size != sizes.files[i]) {
      error = f.sourcePath + ": changed while being read";
      return false;
    }
    if (!sink.write(sizeField.data(), sizeField.size(), error) ||
        !copyStream(in.get(), f.sourcePath, size, true, sink, error))
      return false;
  }
  // No size field goes before the Java data. It is the last part, and its length follows from the
  // payload end. It is copied unscrambled.
  if (!config.javaDataPath.empty()) {
    FileHandle in;
    int64_t size = 0;
    if (!openInputFile(config.javaDataPath, in, size, error)) return false;
    if (size != sizes.javaData) {
      error = config.javaDataPath + ": changed while being read";
      return false;
    }
    if (!copyStream(in.get(), config.javaDataPath, size, false, sink, error)) return false;
  }

  // Without a checksum both the flag and the CRC field are 0; the reader goes by the flag.
  crc = config.checksum ? crcFinal(sink.crc) : 0;
  // The four fields take 4 + 4 + 4 + 8 = 20 bytes and overwrite the zeros written at the start.
  header.clear();
  putInt32(header, payload::kMagic);
  putInt32(header, config.checksum ? 1 : 0);
  putInt32(header, crc);
  putInt64(header, coveredLength);
  // Seeks to payloadStart, not to 0, because the stub image comes first in the file.
  if (!seekFile(out, payloadStart) || std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
    error = outPath + ": cannot write (" + errorText(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace

// Writes three blocks in a fixed order, narrow, wide and language sections, each led by its count
// even when empty. A single narrow key with the value "a.jar" gives 4 + 4 + 4 + 5 = 17 bytes, plus
// two zero counts, 25 in all.
std::string encodeConfigTable(const MediaConfig& config) {
  std::string out;
  putInt32(out, static_cast<uint32_t>(config.narrow.size()));
  for (const auto& [key, value] : config.narrow) {
    putInt32(out, static_cast<uint32_t>(key));
    putBytes(out, value);
  }
  putInt32(out, static_cast<uint32_t>(config.wide.size()));
  for (const auto& [key, value] : config.wide) {
    putInt32(out, static_cast<uint32_t>(key));
    putBytes(out, utf16LeBytes(value));
  }
  putInt32(out, static_cast<uint32_t>(config.sections.size()));
  // Each section is its prefix, its own entry count and then its entries.
  for (const LanguageSection& section : config.sections) {
    putBytes(out, section.prefix);
    putInt32(out, static_cast<uint32_t>(section.entries.size()));
    for (const auto& [key, value] : section.entries) {
      putInt32(out, static_cast<uint32_t>(key));
      putBytes(out, utf16LeBytes(builderText(value)));
    }
  }
  return out;
}

bool buildMediaFile(const std::string& stubPath, const MediaConfig& config, const std::string& outPath,
                    BuildResult& result, std::string& error) {
  // Filled in again only at the very end, so after a failure it holds defaults.
  result = BuildResult();
  FileHandle stub;
  int64_t stubSize = 0;
  PeLayout layout;
  if (!openInputFile(stubPath, stub, stubSize, error) ||
      !readFileLayout(stub.get(), stubSize, stubPath, layout, error))
    return false;
  // A signature covers the file as it was signed; a payload placed after the
  // sections would leave it pointing into the payload. Signing comes last.
  CertificateDirectory certificates;
  if (!readCertificateDirectory(stub.get(), stubPath, layout, certificates, error)) return false;
  if (certificates.named()) {
    error = stubPath + ": the stub is signed (certificate table of " + std::to_string(certificates.tableSize) +
            " bytes at offset " + std::to_string(certificates.tableOffset) +
            "); its signature cannot cover a payload and would point into it: build from the unsigned stub, "
            "then sign the media file (osslsigncode remove-signature makes an unsigned copy)";
    return false;
  }
  int64_t p = layout.payloadStart;
  // A payload start before the end of the last section header would put the payload over the
  // headers.
  if (p < layout.lastSectionHeader + pe::kSectionHeaderSize) {
    error = stubPath + ": the last section has no raw data to place the payload after";
    return false;
  }
  // A stub that ends exactly at the payload start is fine.
  if (p > stubSize) {
    error = stubPath + ": shorter than its sections (payload start " + std::to_string(p) + ", file size " +
            std::to_string(stubSize) + ")";
    return false;
  }

  // The vendor's resources: the stub's image is read and written anew with
  // them (its sections after the resources move), and the header checksum is
  // computed over the finished file. Without them the image is copied as is.
  std::string image;
  bool rewrite = config.resources.any();
  if (rewrite) {
    // Takes just the first p bytes. Whatever follows the sections in the stub is left behind in
    // both ways of copying.
    std::string original(static_cast<size_t>(p), '\0');
    if (!seekFile(stub.get(), 0) || std::fread(&original[0], 1, original.size(), stub.get()) != original.size()) {
      error = stubPath + ": cannot read";
      return false;
    }
    if (!applyStubResources(stubPath, original, config.resources, image, error)) return false;
  }
  // Remembers where the stub's own sections end, because p is about to become the length of the
  // new image while the count of dropped bytes still refers to the stub.
  const int64_t stubEnd = p;
  if (rewrite) p = static_cast<int64_t>(image.size());

  InputSizes sizes;
  if (!measureInputs(config, sizes, error)) return false;
  std::string table = encodeConfigTable(config);
  // Sizes are clamped so that absurd inputs cannot wrap the sum around.
  auto clamp = [](int64_t s) { return static_cast<uint64_t>(s) > payload::kMaxFileEnd ? payload::kMaxFileEnd + 1 : s; };
  uint64_t covered = table.size() + clamp(sizes.javaData);
  // The 8 is the size field before each file. A table of 25 bytes, one file of 100 and Java data
  // of 50 give 25 + 50 + 8 + 100 = 183 covered bytes.
  for (int64_t s : sizes.files) covered += 8 + clamp(s);
  uint64_t end = static_cast<uint64_t>(p) + payload::kHeaderSize + covered;
  if (end > payload::kMaxFileEnd) {
    error = outPath + ": the media file would be " + std::to_string(end) + " bytes; it must stay below 2 GiB (at most " +
            std::to_string(payload::kMaxFileEnd) + " bytes)";
    return false;
  }

  // Lies next to the target, so the final replacement stays within one directory. The process id
  // keeps two builds running at once from sharing a temporary file.
  std::string tempPath = outPath + "." + std::to_string(currentProcessId()) + ".tmp";
  // With a rewritten image the file must be readable too, because the header checksum is computed
  // from its finished contents.
  FileHandle out(openFile(tempPath, rewrite ? "w+b" : "wb"));
  if (!out) {
    error = outPath + ": cannot create (" + errorText(errno) + ")";
    return false;
  }
  uint32_t crc = 0;
  // Reading the headers moved the stub's position. From here on ok chains the steps: after the
  // first failure the later ones are skipped and its message is kept.
  bool ok = seekFile(stub.get(), 0);
  if (!ok) error = stubPath + ": cannot read";
  if (rewrite) {
    ok = ok && std::fwrite(image.data(), 1, image.size(), out.get()) == image.size();
    if (!ok && error.empty()) error = outPath + ": cannot write (" + errorText(errno) + ")";
  } else {
    ok = ok && copyPlain(stub.get(), stubPath, out.get(), outPath, p, error);
  }
  ok = ok && writePayload(out.get(), outPath, config, table, sizes, p, covered, crc, error);
  // Has to follow writePayload, since the checksum also covers the payload and its final header.
  // An image copied as is keeps the stub's own checksum field.
  if (ok && rewrite) {
    PeHeaders headers;
    std::string problem;
    uint32_t checksum = 0;
    ok = readPeHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size(), headers, problem) &&
         writeFileChecksum(out.get(), headers.checkSumOffset(), checksum);
    if (!ok) error = outPath + ": cannot write the header checksum (" + errorText(errno) + ")";
  }
  // Closed here, not by the owner, to learn whether buffered data reached the disk.
  if (ok && std::fclose(out.release()) != 0) {
    error = outPath + ": cannot write (" + errorText(errno) + ")";
    ok = false;
  }
  // The stub is closed before the replacement, which matters if outPath names the same file:
  // Windows does not normally let an open file be replaced.
  stub.reset();
  if (ok) ok = replaceFile(tempPath, outPath, error);
  if (!ok) {
    // Closed before removal, as Windows may refuse to delete an open file. After the release above
    // this does nothing.
    out.reset();
    removeFile(tempPath);
    return false;
  }
  result.payloadStart = p;
  // A stub of 10300 bytes whose sections end at 10000 reports 300.
  result.droppedBytes = stubSize - stubEnd;
  result.fileSize = static_cast<int64_t>(end);
  result.crc = crc;
  return true;
}
