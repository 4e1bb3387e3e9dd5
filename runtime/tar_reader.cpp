#include "runtime/tar_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "media/included_names.h"

namespace {

constexpr size_t kNameOffset = 0, kNameWidth = 100;
constexpr size_t kSizeOffset = 124, kSizeWidth = 12;
constexpr size_t kChecksumOffset = 148, kChecksumWidth = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixWidth = 155;
// What follows the end-of-archive block is read this far, so that the gzip
// trailer (its CRC and length) is checked; tar pads to 10240-byte records.
constexpr size_t kDrainLimit = 65536;
const char* const kBeyond = " is beyond what the archive can hold";

std::string decimal(uint64_t value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string(digits + at, sizeof digits - at);
}

// The text of a fixed-width field up to its first zero byte.
std::string fieldText(const unsigned char* field, size_t width) {
  const void* end = std::memchr(field, 0, width);
  size_t length = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - field) : width;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// The code point of the UTF-8 sequence at `at` (valid UTF-8), `at` moved past it.
uint32_t nextCodePoint(const std::string& text, size_t& at) {
  unsigned char lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  uint32_t cp = lead & (0x3F >> more);
  for (; more > 0 && at < text.size(); --more) cp = cp << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return cp;
}

void appendUtf8(std::string& text, uint32_t cp) {
  if (cp < 0x80) {
    text += static_cast<char>(cp);
  } else if (cp < 0x800) {
    text += static_cast<char>(0xC0 | cp >> 6);
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    text += static_cast<char>(0xE0 | cp >> 12);
    text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | cp >> 18);
    text += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The letter that Windows' file names take for `cp` when case is ignored: the
// upper case of the Latin, Greek and Cyrillic letters that runtimes and their
// vendors' names use (the file system's own table holds more).
uint32_t upperLetter(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp < 0xE0) return cp;
  if (cp <= 0xFE) return cp == 0xF7 ? cp : cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // Latin Extended-A: pairs of capital and small letter, the capital first.
  if ((cp >= 0x100 && cp <= 0x137 && cp != 0x130 && cp != 0x131) || (cp >= 0x14A && cp <= 0x177))
    return cp & ~1u;
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 0 ? cp - 1 : cp;
  if (cp == 0x3C2) return 0x3A3;
  if (cp >= 0x3B1 && cp <= 0x3CB) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

// How Windows sees a path (valid UTF-8): letter case ignored, trailing dots
// and blanks of each component dropped. Two names with the same key are one file.
std::string windowsKey(const std::string& path) {
  std::string key;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    size_t last = end;
    while (last > start && (path[last - 1] == '.' || path[last - 1] == ' ')) --last;
    if (!key.empty()) key += '\\';
    for (size_t at = start; at < last;) appendUtf8(key, upperLetter(nextCodePoint(path, at)));
    start = end + 1;
  }
  return key;
}

// A name for a log line: itself when it is valid UTF-8, else with every byte
// beyond ASCII written as "\xNN", so that log lines stay UTF-8.
std::string shownName(const std::string& name) {
  if (isValidUtf8(name)) return name;
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    }
  }
  return shown;
}

struct SeenName {
  std::string spelling;
  bool link;
};

struct Reader {
  Reader(const TarStream& s, const TarSink& k) : stream(s), sink(k) {}
  const TarStream& stream;
  const TarSink& sink;
  uint64_t position = 0;
  // Where the last entry's data ended: a stream that ends before it lost data
  // (a skip past the end only shows at the next read, in the stream's position).
  uint64_t dataEnd = 0;
  bool fileSeen = false;
  bool hasLongName = false;
  std::string longName;
  bool hasPax = false;
  PaxValues pax;
  // Every name extracted or skipped as a link, by its Windows key.
  std::map<std::string, SeenName> seen;
  bool anyLink = false;

  // The spelling of the link whose key is `key`, or "" when there is none.
  std::string found(const std::string& key) const {
    auto at = seen.find(key);
    return at != seen.end() && at->second.link ? at->second.spelling : std::string();
  }

  void info(const std::string& line) const { sink.log(sink.context, false, line); }
  bool error(const std::string& line) const {
    sink.log(sink.context, true, line);
    return false;
  }
  // The error line before + what + after: one place that joins texts keeps the stub small.
  bool error(const char* before, const std::string& what, const char* after = "") const {
    std::string line = before;
    line += what;
    line += after;
    return error(line);
  }

  // Reads up to `size` bytes, fewer only at the end of the data; -1 on failure.
  int64_t readFully(void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
      int n = stream.read(stream.source, static_cast<char*>(buffer) + done, static_cast<unsigned>(size - done));
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    position += done;
    return static_cast<int64_t>(done);
  }

  // An entry's data and padding, read past.
  bool skipEntry(uint64_t size) {
    if (!skip(size, "gzseek 2 failed")) return false;
    dataEnd = position;
    return skip(padding(size), "gzseek 3 failed");
  }

  bool skip(uint64_t count, const char* failure) {
    if (count == 0) return true;
    if (stream.skip(stream.source, static_cast<int64_t>(count)) < 0) return error(failure);
    position += count;
    return true;
  }

  static uint64_t padding(uint64_t size) { return size % kTarBlock ? kTarBlock - size % kTarBlock : 0; }

  // The entry's data and padding must end within what gzseek and gztell can count.
  bool fits(uint64_t size) const {
    return size <= kTarStreamLimit && position + size + padding(size) <= kTarStreamLimit;
  }

  bool sizeOf(const unsigned char* header, const std::string& archiveName, uint64_t& size) {
    std::string name = shownName(archiveName);
    switch (parseTarSize(reinterpret_cast<const char*>(header + kSizeOffset), size)) {
      case TarSizeProblem::None: break;
      case TarSizeProblem::NotOctal: return error("size of ", name, " is not an octal number");
      case TarSizeProblem::Negative: return error("size of ", name, " is negative");
      case TarSizeProblem::TooLarge: return error("size of ", name, kBeyond);
    }
    if (!fits(size)) return error("size of ", name, kBeyond);
    return true;
  }

  // The data of a long-name or pax header, read whole (bounded by `limit`).
  bool readExtension(uint64_t size, size_t limit, const char* what, std::string& data) {
    if (size > limit) return error(what, " of " + decimal(size), " bytes is beyond the limit");
    data.assign(static_cast<size_t>(size), '\0');
    int64_t got = size ? readFully(&data[0], static_cast<size_t>(size)) : 0;
    if (got < 0) return error("gzread failed");
    if (static_cast<uint64_t>(got) < size) return error("unexpected eof");
    return skip(padding(size), "gzseek 3 failed");
  }

  // Reads on past the end-of-archive block to the end of the stream (within
  // kDrainLimit), so that a damaged gzip trailer shows as a read failure.
  bool drain() {
    char buffer[kTarBlock];
    for (size_t read = 0; read < kDrainLimit; read += sizeof buffer) {
      int64_t n = readFully(buffer, sizeof buffer);
      if (n < 0) return error("gzread failed");
      if (n < static_cast<int64_t>(sizeof buffer)) break;
    }
    return true;
  }

  bool endOfStream() {
    if (stream.tell(stream.source) < static_cast<int64_t>(dataEnd)) return error("unexpected eof");
    if (hasLongName || hasPax) return error("unexpected eof");
    if (!fileSeen) return error("unexpected eof");
    return true;
  }

  // Refuses a name that Windows would take for another entry's: one that
  // differs only in letter case (or trailing dots and blanks), one that a link
  // has, or one below a link. Links are never made, but an archive that puts a
  // file where it had a link expects it to land somewhere else.
  bool registerName(const std::string& path, bool link) {
    std::string key = windowsKey(path);
    for (size_t cut = key.find('\\'); anyLink && cut != std::string::npos; cut = key.find('\\', cut + 1)) {
      std::string link = found(key.substr(0, cut));
      if (!link.empty()) return error("entry name ", path + " lies below the link ", link.c_str());
    }
    auto found = seen.find(key);
    if (found != seen.end()) {
      if (found->second.spelling != path)
        return error("entry name ", path + " differs only in case from " + found->second.spelling);
      if (found->second.link || link) return error("entry name ", path, " is also the name of a link");
      return true;
    }
    seen.emplace(key, SeenName{path, link});
    anyLink = anyLink || link;
    return true;
  }

  bool checkedPath(const std::string& archiveName, std::string& path) {
    TarNameProblem problem = tarEntryPath(archiveName, path);
    std::string name = shownName(archiveName);
    switch (problem) {
      case TarNameProblem::None: return true;
      case TarNameProblem::Empty: error("entry name ", name, " is empty"); break;
      case TarNameProblem::ZeroByte: error("entry name ", name, " holds a zero byte"); break;
      case TarNameProblem::LeavesDirectory: error("entry name ", name, " leaves the JRE directory"); break;
      case TarNameProblem::DeviceName: error("entry name ", name, " is a reserved device name"); break;
      case TarNameProblem::TooLong: error("entry name of ", decimal(archiveName.size()), " bytes is too long"); break;
      case TarNameProblem::NotUtf8: error("entry name ", name, " is not valid UTF-8"); break;
    }
    return error("extract file failed");
  }

  // One entry after its header: false stops the extraction.
  bool entry(const unsigned char* header) {
    char type = static_cast<char>(header[kTypeOffset]);
    std::string archiveName = hasPax && pax.hasPath ? pax.path : hasLongName ? longName : tarHeaderName(header);
    // GNU tar's pax form of a sparse file: a regular entry whose data is the
    // sparse map and the non-zero parts, under a made-up name.
    bool sparse = type == 'S' || (hasPax && pax.sparse);
    if (hasPax && !pax.sparseName.empty()) archiveName = pax.sparseName;
    uint64_t size = 0;
    if (hasPax && pax.hasSize) {
      size = pax.size;
      if (!fits(size)) return error("size of ", shownName(archiveName), kBeyond);
    } else if (!sizeOf(header, archiveName, size)) {
      return false;
    }
    hasLongName = hasPax = false;
    longName.clear();
    pax = PaxValues();

    TarEntry e;
    e.size = size;
    e.typeFlag = type;
    e.type = (type == '0' || type == '\0' || type == '7') ? TarEntryType::File
             : type == '5'                                ? TarEntryType::Directory
                                                          : TarEntryType::Skipped;
    // Old tars wrote folders as regular entries whose names end in "/".
    if (e.type == TarEntryType::File && !archiveName.empty() && archiveName.back() == '/')
      e.type = TarEntryType::Directory;
    TarNameProblem problem = tarEntryPath(archiveName, e.name);
    // The destination itself ("./"): nothing to make.
    if (problem == TarNameProblem::Empty && e.type != TarEntryType::File && !sparse) return skipEntry(size);
    if (!checkedPath(archiveName, e.name)) return false;
    // A sparse file's data holds only its non-zero parts: skipped, the runtime
    // would lack the file, and written as it is, the file would be wrong.
    if (sparse) {
      error("entry ", e.name, " is a sparse file, which cannot be extracted");
      return error("extract file failed");
    }
    bool link = type == '1' || type == '2';
    if (!registerName(e.name, link)) return error("extract file failed");

    if (e.type == TarEntryType::Directory) {
      sink.makeDirectory(sink.context, e.name);
      return skipEntry(size);
    }
    if (e.type == TarEntryType::Skipped) {
      info(link ? "skipping link " + e.name : "skipping " + e.name + " (type " + std::string(1, type) + ")");
      return skipEntry(size);
    }
    uint64_t start = position;
    if (!sink.extractFile(sink.context, stream, e)) return error("extract file failed");
    // The sink read the data through the stream itself.
    position = start + size;
    dataEnd = position;
    fileSeen = true;
    return skip(padding(size), "gzseek 3 failed");
  }

  bool run() {
    unsigned char header[kTarBlock];
    for (;;) {
      if (stream.atEnd(stream.source)) return endOfStream();
      int64_t n = readFully(header, sizeof header);
      if (n < 0) return error("gzread failed");
      if (n == 0) return endOfStream();
      // A header cut short: the archive lost its end, whatever came before.
      if (n < static_cast<int64_t>(sizeof header)) return error("unexpected eof");
      if (std::all_of(header, header + sizeof header, [](unsigned char c) { return c == 0; })) {
        if (hasLongName || hasPax) return error("long name or pax header without an entry");
        if (!fileSeen) return error("no magic number");
        return drain();
      }
      if (std::memcmp(header + kMagicOffset, "ustar", 5) != 0) return error("no magic number");
      if (!tarChecksumMatches(header))
        return error("checksum of the tar header at offset ", decimal(position - kTarBlock), " does not match");

      char type = static_cast<char>(header[kTypeOffset]);
      if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
        uint64_t size = 0;
        if (!sizeOf(header, fieldText(header + kNameOffset, kNameWidth), size)) return false;
        if (type == 'K' || type == 'g') {
          // A long link name belongs to a link, which is skipped anyway;
          // global pax values (comments, times) name no entry.
          if (!skipEntry(size)) return false;
          continue;
        }
        std::string data;
        if (!readExtension(size, type == 'L' ? kTarNameLimit + 1 : kTarPaxLimit, type == 'L' ? "long name" : "pax header",
                           data))
          return false;
        if (type == 'L') {
          hasLongName = true;
          longName = data.substr(0, data.find('\0'));
        } else {
          PaxValues values;
          if (!parsePaxRecords(data, values)) return error("bad pax header");
          // Records of a second header for the same entry add to the first's.
          if (values.hasPath) pax.hasPath = true, pax.path = values.path;
          if (values.hasSize) pax.hasSize = true, pax.size = values.size;
          if (values.sparse) pax.sparse = true;
          if (!values.sparseName.empty()) pax.sparseName = values.sparseName;
          hasPax = true;
        }
        continue;
      }
      if (!entry(header)) return false;
    }
  }
};

}  // namespace

bool untarStream(const TarStream& stream, const TarSink& sink) {
  Reader reader(stream, sink);
  return reader.run();
}

uint64_t copyTarData(const TarStream& stream, uint64_t size, void* context,
                     bool (*write)(void* context, const char* data, size_t size), TarCopyProblem& problem) {
  char buffer[kTarCopyChunk];
  problem = TarCopyProblem::None;
  uint64_t copied = 0;
  while (copied < size) {
    unsigned want = static_cast<unsigned>(std::min<uint64_t>(size - copied, sizeof buffer));
    int n = stream.read(stream.source, buffer, want);
    if (n < 0) problem = TarCopyProblem::ReadFailed;
    if (n <= 0) break;
    copied += static_cast<unsigned>(n);
    if (!write(context, buffer, static_cast<size_t>(n))) {
      problem = TarCopyProblem::WriteFailed;
      break;
    }
  }
  return copied;
}

bool parseTarOctal(const char* text, size_t width, uint64_t& value) {
  size_t i = 0;
  while (i < width && text[i] == ' ') ++i;
  uint64_t result = 0;
  for (; i < width && text[i] >= '0' && text[i] <= '7'; ++i) {
    if (result >> 61) return false;
    result = result * 8 + static_cast<uint64_t>(text[i] - '0');
  }
  for (; i < width; ++i) {
    if (text[i] != ' ' && text[i] != '\0') return false;
  }
  value = result;
  return true;
}

TarSizeProblem parseTarSize(const char* field, uint64_t& size) {
  unsigned char lead = static_cast<unsigned char>(field[0]);
  uint64_t value = 0;
  if (lead == 0xFF) return TarSizeProblem::Negative;
  if (lead == 0x80) {
    for (size_t i = 1; i < kSizeWidth; ++i) {
      if (value >> 56) return TarSizeProblem::TooLarge;
      value = value << 8 | static_cast<unsigned char>(field[i]);
    }
  } else if (lead & 0x80) {
    return TarSizeProblem::NotOctal;
  } else {
    if (field[0] == '-') return TarSizeProblem::Negative;
    if (!parseTarOctal(field, kSizeWidth, value)) return TarSizeProblem::NotOctal;
  }
  if (value > kTarStreamLimit) return TarSizeProblem::TooLarge;
  size = value;
  return TarSizeProblem::None;
}

bool tarChecksumMatches(const unsigned char* header) {
  uint64_t stored = 0;
  if (!parseTarOctal(reinterpret_cast<const char*>(header + kChecksumOffset), kChecksumWidth, stored)) return false;
  uint64_t unsignedSum = 0;
  int64_t signedSum = 0;
  for (size_t i = 0; i < kTarBlock; ++i) {
    bool inField = i >= kChecksumOffset && i < kChecksumOffset + kChecksumWidth;
    unsigned char c = inField ? ' ' : header[i];
    unsignedSum += c;
    signedSum += static_cast<signed char>(c);
  }
  return stored == unsignedSum || static_cast<int64_t>(stored) == signedSum;
}

std::string tarHeaderName(const unsigned char* header) {
  std::string name = fieldText(header + kNameOffset, kNameWidth);
  // GNU's own format ("ustar  \0") keeps times where POSIX has the prefix.
  if (std::memcmp(header + kMagicOffset, "ustar\0", 6) != 0) return name;
  std::string prefix = fieldText(header + kPrefixOffset, kPrefixWidth);
  return prefix.empty() ? name : prefix + "/" + name;
}

bool parsePaxRecords(const std::string& data, PaxValues& values) {
  size_t at = 0;
  while (at < data.size()) {
    size_t digits = at;
    uint64_t length = 0;
    while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') {
      length = length * 10 + static_cast<uint64_t>(data[digits] - '0');
      if (length > data.size()) return false;
      ++digits;
    }
    if (digits == at || digits >= data.size() || data[digits] != ' ') return false;
    size_t end = at + static_cast<size_t>(length);
    if (length == 0 || end > data.size() || end <= digits + 1 || data[end - 1] != '\n') return false;
    std::string record = data.substr(digits + 1, end - 1 - (digits + 1));
    size_t equals = record.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    std::string key = record.substr(0, equals), value = record.substr(equals + 1);
    if (key == "path") {
      values.hasPath = true;
      values.path = value;
    } else if (key == "size") {
      uint64_t size = 0;
      if (value.empty() || value.size() > 18) return false;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<uint64_t>(c - '0');
      }
      values.hasSize = true;
      values.size = size;
    } else if (key.compare(0, 11, "GNU.sparse.") == 0) {
      values.sparse = true;
      if (key == "GNU.sparse.name") values.sparseName = value;
    }
    at = end;
  }
  return true;
}

bool isValidUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t more;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - at <= more) return false;
    uint32_t cp = lead & (0x3F >> more);
    for (size_t i = 1; i <= more; ++i) {
      unsigned char c = static_cast<unsigned char>(text[at + i]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    at += more + 1;
  }
  return true;
}

TarNameProblem tarEntryPath(const std::string& archiveName, std::string& path) {
  path.clear();
  if (archiveName.size() > kTarNameLimit) return TarNameProblem::TooLong;
  if (!isValidUtf8(archiveName)) return TarNameProblem::NotUtf8;
  std::string name = archiveName;
  std::replace(name.begin(), name.end(), '/', '\\');
  switch (checkIncludedName(name)) {
    case NameProblem::None: break;
    case NameProblem::ZeroByte: return TarNameProblem::ZeroByte;
    case NameProblem::DeviceName: return TarNameProblem::DeviceName;
    case NameProblem::LeavesDirectory:
      return name.empty() ? TarNameProblem::Empty : TarNameProblem::LeavesDirectory;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!path.empty()) path += '\\';
      path += part;
    }
    start = end + 1;
  }
  return path.empty() ? TarNameProblem::Empty : TarNameProblem::None;
}
