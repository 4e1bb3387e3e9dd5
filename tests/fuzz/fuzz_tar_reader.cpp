// Feeds arbitrary bytes as an uncompressed tar stream to the extraction loop,
// with a sink that keeps nothing, and checks what reached the sink: every name
// stays below the destination (no "..", drive, stream, device or absolute
// name, no empty or "." component), no two names differ only in case, a file
// receives exactly its size, no more data than the input holds, and success
// only after a file. The same bytes go to the field parsers and the pax reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "media/included_names.h"
#include "runtime/tar_reader.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool past;
};

int sourceRead(void* s, void* buffer, unsigned size) {
  Source& m = *static_cast<Source*>(s);
  size_t left = m.at < m.size ? m.size - m.at : 0;
  size_t n = size < left ? size : left;
  if (n) std::memcpy(buffer, m.data + m.at, n);
  m.at += n;
  if (n < size) m.past = true;
  return static_cast<int>(n);
}
int64_t sourceSkip(void* s, int64_t count) {
  Source& m = *static_cast<Source*>(s);
  if (count < 0) std::abort();  // the reader only moves forward
  m.at += static_cast<size_t>(count);
  return static_cast<int64_t>(m.at);
}
int64_t sourceTell(void* s) { return static_cast<int64_t>(static_cast<Source*>(s)->at); }
bool sourceAtEnd(void* s) { return static_cast<Source*>(s)->past; }

struct Seen {
  std::map<std::string, std::string> byKey;  // lower-cased name -> spelling
  size_t files = 0;
  uint64_t bytes = 0;
};

// Independent of the reader: what a name handed to the sink must look like.
void checkName(const std::string& name, Seen& seen) {
  if (name.empty() || name.size() > kTarNameLimit) std::abort();
  if (name.find_first_of(std::string(":/\0", 3)) != std::string::npos) std::abort();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == ".") std::abort();
    // Windows trims trailing dots and blanks: ".. " and ". ." name the parent.
    if (part.find_first_not_of(". ") == std::string::npos && part.find('.') != part.rfind('.')) std::abort();
    if (isReservedDeviceName(part)) std::abort();
    start = end + 1;
  }
  std::string key;
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  auto found = seen.byKey.find(key);
  if (found != seen.byKey.end() && found->second != name) std::abort();
  seen.byKey[key] = name;
}

void sinkLog(void*, bool, const std::string& line) {
  if (line.empty()) std::abort();
}
void sinkDirectory(void* c, const std::string& name) { checkName(name, *static_cast<Seen*>(c)); }
bool discard(void* c, const char*, size_t size) {
  static_cast<Seen*>(c)->bytes += size;
  return true;
}
bool sinkFile(void* c, const TarStream& stream, const TarEntry& entry) {
  Seen& seen = *static_cast<Seen*>(c);
  checkName(entry.name, seen);
  if (entry.type != TarEntryType::File || entry.size > kTarStreamLimit) std::abort();
  uint64_t before = seen.bytes;
  TarCopyProblem problem = TarCopyProblem::None;
  uint64_t copied = copyTarData(stream, entry.size, &seen, discard, problem);
  if (problem != TarCopyProblem::None || copied > entry.size || seen.bytes - before != copied) std::abort();
  ++seen.files;
  return copied == entry.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source source{data, size, 0, false};
  Seen seen;
  TarStream stream{&source, sourceRead, sourceSkip, sourceTell, sourceAtEnd};
  TarSink sink{&seen, sinkLog, sinkDirectory, sinkFile};
  bool ok = untarStream(stream, sink);
  if (ok && seen.files == 0) std::abort();
  if (seen.bytes > size) std::abort();

  // The parsers on their own.
  std::string text(reinterpret_cast<const char*>(data), size);
  PaxValues pax;
  if (parsePaxRecords(text, pax) && pax.hasPath && pax.path.size() > size) std::abort();
  if (size >= 12) {
    uint64_t value = 0;
    if (parseTarSize(text.data(), value) == TarSizeProblem::None && value > kTarStreamLimit) std::abort();
    uint64_t octal = 0;
    if (parseTarOctal(text.data(), 12, octal) && octal >= (uint64_t{1} << 36)) std::abort();
  }
  std::string path;
  if (tarEntryPath(text, path) == TarNameProblem::None) {
    Seen fresh;
    checkName(path, fresh);
  }
  if (size >= kTarBlock) {
    tarChecksumMatches(data);
    if (tarHeaderName(data).size() > 256) std::abort();
  }
  return 0;
}
