/*
 * Walks a media file from its PE headers to the last included file and records in a MediaInfo what
 * it finds and where. readHeaderPart does the layout, payload header, CRC and certificate table;
 * readMediaHeader stops there, while readMediaFile goes back to the configuration table and then
 * on through the files. The steps share one std::FILE and its position, and later ones use offsets
 * that earlier ones stored, so their order matters. Contents of included files are skipped here,
 * apart from passing through the CRC.
 */
#include "tools/mediabuild/media_reader.h"

#include "base/config_keys.h"
#include "media/crc32.h"
#include "media/included_names.h"
#include "media/payload_format.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/pe_file.h"
#include "tools/mediabuild/text_encoding.h"

#include <cerrno>
#include <map>
#include <vector>

namespace {


// The launcher's readers over a std::FILE, counting the position.
class FileSource : public ByteSource {
 public:
  // The given position has to be where f already stands: nothing is sought here, and from then on
  // the count only follows what read gets. The stream stays the caller's to close.
  FileSource(std::FILE* f, int64_t position, int64_t fileSize) : f_(f), position_(position), size_(fileSize) {}
  // Reaching the end of the file is not an error: the call succeeds with got below count. Only a
  // stream error returns false, with errno in lastError.
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override {
    got = static_cast<uint32_t>(std::fread(buffer, 1, count, f_));
    position_ += got;
    lastError = std::ferror(f_) ? static_cast<uint32_t>(errno) : 0;
    return !std::ferror(f_);
  }
  uint64_t remaining() const override {
    // A position past the end gives 0; the plain difference would turn into a huge unsigned
    // number.
    return size_ > position_ ? static_cast<uint64_t>(size_ - position_) : 0;
  }
  int64_t position() const { return position_; }

 private:
  std::FILE* f_;
  int64_t position_;
  int64_t size_;
};

// Starts at the stream's current position, which must be the first covered byte. A covered length
// of 100000 is read as 65536 and then 34464 bytes. If the file ends early, the CRC is that of the
// bytes present and coveredComplete is false, yet the result is still true: only a read error
// counts as failure.
bool computeCrc(std::FILE* f, MediaInfo& info) {
  std::vector<uint8_t> buffer(64 * 1024);
  uint32_t reg = crcInit();
  int64_t left = info.header.coveredLength;
  while (left > 0) {
    size_t want = left < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
    size_t got = std::fread(buffer.data(), 1, want, f);
    reg = crcUpdate(reg, buffer.data(), got);
    left -= static_cast<int64_t>(got);
    if (got != want) break;
  }
  info.computedCrc = crcFinal(reg);
  info.coveredComplete = left == 0;
  return !std::ferror(f);
}

// A file signed without a payload (a signed stub) has its certificate table
// where the payload would begin, give or take the 8-byte alignment.
bool signedWithoutPayload(const MediaInfo& info, const std::string& path, std::string& error) {
  const CertificateDirectory& d = info.signature.directory;
  int64_t p = info.layout.payloadStart;
  // Aligning to 8 bytes adds at most 7: a payload start of 1001 puts the table at 1008, a distance
  // of 7. A distance of 8 or more is not this case.
  if (!info.signature.present || d.tableOffset < p || d.tableOffset - p >= 8) return false;
  error = path + ": no payload: the file ends with its certificate table at offset " + std::to_string(d.tableOffset) +
          " (signed without a payload: build from the unsigned stub, then sign)";
  return true;
}

// Judges where the certificate table lies and walks its entries. Signing
// appends it after the payload; one that begins earlier was made for other
// bytes, and its entries would be payload bytes read as signature.
void readSignature(std::FILE* f, MediaInfo& info) {
  SignatureInfo& s = info.signature;
  if (!s.present) return;
  // Needs payloadEnd, so it can only run once the payload header has been read.
  if (static_cast<int64_t>(s.directory.tableOffset) < info.payloadEnd) {
    s.problem = "begins before the end of the payload (" + std::to_string(info.payloadEnd) +
                "): it was made for another file, such as a signed stub";
    return;
  }
  readCertificateEntries(f, info.fileSize, s.directory, s.entries, s.problem);
}

bool readHeaderPart(std::FILE* f, const std::string& path, MediaInfo& info, std::string& error) {
  if (!readFileLayout(f, info.fileSize, path, info.layout, error) ||
      !readCertificateDirectory(f, path, info.layout, info.signature.directory, error))
    return false;
  readFileMachine(f, info.layout, info.machine);  // the layout's headers hold it; 0 when unread
  // Set before the payload header is tried, because signedWithoutPayload consults it when that
  // read fails.
  info.signature.present = info.signature.directory.named();
  int64_t p = info.layout.payloadStart;
  if (p >= info.fileSize) {
    error = path + ": no payload (the file ends at the payload start " + std::to_string(p) + ")";
    return false;
  }
  FileSource src(f, p, info.fileSize);
  ReadError failure;
  if (!seekFile(f, p) || !readPayloadHeader(src, info.header, failure)) {
    // Asked only after the header could not be read, to replace the general message with the more
    // telling one.
    if (signedWithoutPayload(info, path, error)) return false;
    error = path + (failure.what == ReadFailure::Magic
                        ? ": no payload (wrong magic at offset " + std::to_string(p) + ")"
                        : ": payload header cut short at offset " + std::to_string(p));
    return false;
  }
  // A negative length would let the CRC loop end at once and put payloadEnd before the end of the
  // header.
  if (info.header.coveredLength < 0) {
    error = path + ": damaged payload header (negative covered length)";
    return false;
  }
  info.payloadEnd = p + payload::kHeaderSize + info.header.coveredLength;
  // There is no seek before this: the CRC goes on from where reading the header left the stream.
  if (!computeCrc(f, info)) {
    error = path + ": cannot read (" + errorText(errno) + ")";
    return false;
  }
  readSignature(f, info);
  return true;
}

bool readFilesPart(std::FILE* f, const std::string& path, MediaInfo& info, std::string& error) {
  std::map<int32_t, std::string> narrow;  // later entries replace earlier ones
  for (const auto& [key, value] : info.table.narrow) narrow[key] = value;
  int32_t count = parseConfigInt(narrow[keyNumber(ConfigKey::FileCount)]);
  std::vector<std::string> names = includedFileNames(narrow[keyNumber(ConfigKey::FileNames)]);
  FileSource src(f, info.filesOffset, info.fileSize);
  // The smaller of the stated count and the number of names decides: a count of 3 with two names
  // reads two files.
  for (size_t i = 0; static_cast<int64_t>(i) < count && i < names.size(); ++i) {
    IncludedFileInfo file;
    file.name = names[i];
    ReadError failure;
    if (!readLong(src, file.size, failure)) {
      // Taking off the bytes the failed read did get makes the offset point to the start of the
      // size field.
      error = path + ": the size of included file " + quoteText(file.name) + " is cut short at offset " +
              std::to_string(src.position() - failure.bytesRead);
      return false;
    }
    file.contentOffset = src.position();
    if (file.size > 0) {
      // Compared by subtraction, since adding a damaged, very large size to the offset could
      // overflow. The addition below relies on this check.
      if (file.size > info.fileSize - file.contentOffset) {
        error = path + ": included file " + quoteText(file.name) + " (" + std::to_string(file.size) +
                " bytes at offset " + std::to_string(file.contentOffset) + ") reaches past the end of the file";
        return false;
      }
      // The content is jumped over, not read. The new source carries the position after it, and
      // the seek brings the stream to the same place.
      src = FileSource(f, file.contentOffset + file.size, info.fileSize);
      if (!seekFile(f, src.position())) {
        error = path + ": cannot read";
        return false;
      }
    }
    info.files.push_back(std::move(file));
  }
  info.unextractedOffset = src.position();
  // Ending exactly at payloadEnd is allowed; it means that no Java data follows the files.
  if (info.unextractedOffset > info.payloadEnd) {
    error = path + ": the included files end at offset " + std::to_string(info.unextractedOffset) +
            ", after the covered range (which ends at " + std::to_string(info.payloadEnd) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool crcMatches(const MediaInfo& info) {
  // Also false when no checksum is stored, so callers that must tell this from a mismatch look at
  // checksumFlag themselves.
  return info.header.checksumFlag != 0 && info.coveredComplete && info.computedCrc == info.header.crc;
}

bool readMediaHeader(const std::string& path, MediaInfo& info, std::string& error) {
  // Clears what an earlier call left. After a failure, info may hold the parts read up to that
  // point.
  info = MediaInfo();
  FileHandle f;
  return openInputFile(path, f, info.fileSize, error) && readHeaderPart(f.get(), path, info, error);
}

bool readMediaFile(const std::string& path, MediaInfo& info, std::string& error) {
  info = MediaInfo();
  FileHandle f;
  if (!openInputFile(path, f, info.fileSize, error) || !readHeaderPart(f.get(), path, info, error)) return false;
  int64_t tableStart = info.layout.payloadStart + payload::kHeaderSize;
  FileSource src(f.get(), tableStart, info.fileSize);
  ReadError failure;
  // The CRC pass has moved the stream away, so it is set back to just after the payload header.
  // Entries come before language sections, as in the file.
  if (!seekFile(f.get(), tableStart) || !readTableEntries(src, info.table, failure) ||
      !readLanguageSections(src, info.table, failure)) {
    error = path + ": damaged configuration table (" + readFailureMessage(failure.what) + " at offset " +
            std::to_string(src.position() - failure.bytesRead) + ")";
    return false;
  }
  // The table has no stored length; its end, and so the first file's size field, is known only
  // after parsing it.
  info.filesOffset = src.position();
  if (!readFilesPart(f.get(), path, info, error)) return false;
  // Comes last and cannot make the call fail.
  readStubResourceInfo(f.get(), info.layout.payloadStart, info.resources);
  return true;
}
