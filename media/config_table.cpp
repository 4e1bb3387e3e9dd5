/*
 * Decodes the payload header and the configuration table from a forward-moving ByteSource. A
 * caller reads the header, then the table entries, then the language sections, since each reader
 * starts where the one before stopped. Fixed-size numbers go through readExact and string bytes
 * through readBytes, and the first failure fills ReadError and ends the reading. Decoded entries
 * go to a TableSink as they arrive; the ConfigTable overloads put a TableCollector there, and
 * applyConfigTable later turns the collected table into the configuration maps.
 */
#include "media/config_table.h"

#include "base/little_endian.h"
#include "media/payload_format.h"

namespace {

constexpr uint32_t kChunk = 64 * 1024;
// An entry, or a section header, takes at least an int32 key or length and an int32 length or count.
constexpr uint64_t kMinEntryBytes = 8;

bool readExact(ByteSource& src, void* buffer, uint32_t count, ReadFailure what, ReadError& error) {
  uint32_t got = 0, lastError = 0;
  bool ok = src.read(buffer, count, got, lastError);
  // A call that succeeds but delivers fewer bytes than asked, as at the end of the data, is a
  // failure too.
  if (ok && got == count) return true;
  error.what = what;
  error.lastError = lastError;
  error.bytesRead = got;
  return false;
}

// Reads `count` bytes into `out`. A count the source cannot hold fails before
// anything is allocated; the reading continues in chunks, so a source that
// ends early costs no more memory than what it delivered.
bool readBytes(ByteSource& src, int32_t count, std::string& out, ReadFailure what, ReadError& error) {
  out.clear();
  if (count < 0 || static_cast<uint64_t>(count) > src.remaining()) {
    error = {what, 0, 0};
    return false;
  }
  // Growing the string below may run out of memory, and a new-handler can then name this reader
  // from the marker.
  src.reading = what;
  uint32_t left = static_cast<uint32_t>(count);
  while (left > 0) {
    // A count of 150000 is read as 65536, 65536 and 18928 bytes.
    uint32_t n = left < kChunk ? left : kChunk;
    size_t at = out.size();
    out.resize(at + n);
    if (!readExact(src, &out[at], n, what, error)) return false;
    left -= n;
  }
  src.reading = ReadFailure::None;
  return true;
}

// A positive count of entries that cannot all fit in what is left fails as the
// first key that would be missing.
bool readCount(ByteSource& src, int32_t& count, ReadError& error) {
  if (!readInt(src, count, error)) return false;
  // With 20 bytes left, a count of 2 passes and 3 fails, as 20 / 8 is 2.
  if (count > 0 && static_cast<uint64_t>(count) > src.remaining() / kMinEntryBytes) {
    error = {ReadFailure::ReadInt, 0, 0};
    return false;
  }
  return true;
}

// Keeps duplicate keys and file order, which a map would lose. It holds a reference, so the table
// must outlive it.
class TableCollector : public TableSink {
 public:
  explicit TableCollector(ConfigTable& table) : table_(table) {}
  void narrowEntry(int32_t key, std::string&& value) override { table_.narrow.emplace_back(key, std::move(value)); }
  void wideEntry(int32_t key, Utf16Text&& value) override { table_.wide.emplace_back(key, std::move(value)); }
  void sectionStart(const std::string& prefix) override { table_.sections.push_back({prefix, {}}); }
  void sectionEntry(int32_t key, Utf16Text&& value) override {
    // Needs an earlier sectionStart: back() on an empty vector is undefined.
    table_.sections.back().entries.emplace_back(key, std::move(value));
  }

 private:
  ConfigTable& table_;
};

}  // namespace

bool readShort(ByteSource& src, int16_t& value, ReadError& error) {
  uint8_t b[2];
  if (!readExact(src, b, 2, ReadFailure::ReadShort, error)) return false;
  value = static_cast<int16_t>(readLe16(b));
  return true;
}

bool readInt(ByteSource& src, int32_t& value, ReadError& error) {
  uint8_t b[4];
  if (!readExact(src, b, 4, ReadFailure::ReadInt, error)) return false;
  value = static_cast<int32_t>(readLe32(b));
  return true;
}

bool readLong(ByteSource& src, int64_t& value, ReadError& error) {
  uint8_t b[8];
  if (!readExact(src, b, 8, ReadFailure::ReadLong, error)) return false;
  value = static_cast<int64_t>(readLe64(b));
  return true;
}

bool readString(ByteSource& src, std::string& value, ReadError& error) {
  int32_t n = 0;
  if (!readInt(src, n, error)) return false;
  return readBytes(src, n, value, ReadFailure::ReadString, error);
}

bool readWString(ByteSource& src, Utf16Text& value, ReadError& error) {
  int32_t m = 0;
  if (!readInt(src, m, error)) return false;
  std::string raw;
  if (!readBytes(src, m, raw, ReadFailure::ReadWString, error)) return false;
  // The units are a second allocation after the raw bytes, so the marker is set again around it.
  src.reading = ReadFailure::ReadWString;
  // The stored length counts bytes, not units: 7 bytes give 3 units.
  value.assign(raw.size() / 2, Utf16Unit(0));
  src.reading = ReadFailure::None;
  for (size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<Utf16Unit>(readLe16(reinterpret_cast<const uint8_t*>(raw.data()) + 2 * i));
  return true;
}

bool readPayloadHeader(ByteSource& src, PayloadHeader& header, ReadError& error) {
  int32_t magic = 0, crc = 0;
  if (!readInt(src, magic, error)) return false;
  header.magic = static_cast<uint32_t>(magic);
  // Checked before the other fields are read, so data that starts with another magic is reported
  // as such and not as a short read.
  if (header.magic != payload::kMagic) {
    error = {ReadFailure::Magic, 0, 0};
    return false;
  }
  // The comma expression stores crc between the two reads and yields readLong's result; the &&
  // chain keeps the fields in file order.
  return readInt(src, header.checksumFlag, error) && readInt(src, crc, error) &&
         (header.crc = static_cast<uint32_t>(crc), readLong(src, header.coveredLength, error));
}

bool readTableEntries(ByteSource& src, TableSink& sink, ReadError& error) {
  int32_t count = 0;
  if (!readCount(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    std::string value;
    if (!readInt(src, key, error) || !readString(src, value, error)) return false;
    sink.narrowEntry(key, std::move(value));
  }
  if (!readCount(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    Utf16Text value;
    if (!readInt(src, key, error) || !readWString(src, value, error)) return false;
    sink.wideEntry(key, std::move(value));
  }
  return true;
}

bool readLanguageSections(ByteSource& src, TableSink& sink, ReadError& error) {
  int32_t count = 0;
  if (!readCount(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string prefix;
    int32_t entries = 0;
    if (!readString(src, prefix, error) || !readCount(src, entries, error)) return false;
    // Announced only once its prefix and count were read, and also when it has no entries.
    sink.sectionStart(prefix);
    for (int32_t j = 0; j < entries; ++j) {
      int32_t key = 0;
      Utf16Text value;
      if (!readInt(src, key, error) || !readWString(src, value, error)) return false;
      sink.sectionEntry(key, std::move(value));
    }
  }
  return true;
}

bool readTableEntries(ByteSource& src, ConfigTable& table, ReadError& error) {
  TableCollector collector(table);
  return readTableEntries(src, collector, error);
}

bool readLanguageSections(ByteSource& src, ConfigTable& table, ReadError& error) {
  TableCollector collector(table);
  return readLanguageSections(src, collector, error);
}

bool sectionMatches(const std::string& prefix, const std::string& locale) {
  size_t length = prefix.find('\0');
  if (length == std::string::npos) length = prefix.size();
  // A locale shorter than the prefix does not match: compare sets "d" against "de" and finds them
  // unequal.
  return locale.compare(0, length, prefix, 0, length) == 0;
}

// Later values win: a matching section overrides a wide entry of the same key, and a later
// matching section an earlier one. Narrow and wide keys live in separate maps, so one number can
// have both.
void applyConfigTable(const ConfigTable& table, const std::string& locale, LauncherConfig& config) {
  for (const auto& [key, value] : table.narrow) config.narrow[key] = value;
  for (const auto& [key, value] : table.wide) config.wide[key] = value;
  for (const auto& section : table.sections) {
    if (!sectionMatches(section.prefix, locale)) continue;
    for (const auto& [key, value] : section.entries) config.wide[key] = value;
  }
}

const char* readFailureMessage(ReadFailure what) {
  switch (what) {
    case ReadFailure::ReadShort: return "Internal Error: readShort";
    case ReadFailure::ReadInt: return "Internal Error: readInt";
    case ReadFailure::ReadLong: return "Internal Error: readLong";
    case ReadFailure::ReadString: return "Internal Error: readString";
    case ReadFailure::ReadWString: return "Internal Error: readWString";
    case ReadFailure::Magic: return "Internal Error: magic";
    case ReadFailure::None: break;
  }
  return "";
}
