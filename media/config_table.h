// The payload header and the configuration table, read from a byte source.
// Portable: the Win32 reader and the media-file builder's `inspect` share it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/config_store.h"

struct PayloadHeader {
  uint32_t magic = 0;
  int32_t checksumFlag = 0;
  uint32_t crc = 0;
  int64_t coveredLength = 0;
};

struct LanguageSection {
  std::string prefix;
  std::vector<std::pair<int32_t, Utf16Text>> entries;
};

// The table as stored, in file order (the builder's view of a media file).
struct ConfigTable {
  std::vector<std::pair<int32_t, std::string>> narrow;
  std::vector<std::pair<int32_t, Utf16Text>> wide;
  std::vector<LanguageSection> sections;
};

// Which reader failed, with what the failed read reported.
enum class ReadFailure { None, ReadShort, ReadInt, ReadLong, ReadString, ReadWString, Magic };

struct ReadError {
  ReadFailure what = ReadFailure::None;
  uint32_t lastError = 0;
  uint32_t bytesRead = 0;
};

// Reads at the current position and advances it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `count` bytes into `buffer`; false when the call itself failed.
  virtual bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) = 0;
  // How many bytes can still be read: no length or count in the table can
  // stand for more than this.
  virtual uint64_t remaining() const = 0;
  // The reader at work when a string grows (for an out-of-memory report).
  ReadFailure reading = ReadFailure::None;
};

// Receives the table's entries as they are read, so that a table of many
// entries costs no more memory than its distinct keys.
class TableSink {
 public:
  virtual ~TableSink() = default;
  virtual void narrowEntry(int32_t key, std::string&& value) = 0;
  virtual void wideEntry(int32_t key, Utf16Text&& value) = 0;
  // Called once per section, before its entries.
  virtual void sectionStart(const std::string& prefix) = 0;
  virtual void sectionEntry(int32_t key, Utf16Text&& value) = 0;
};

// Readers. Each fills `error` and returns false on a failed or short read. A
// string length that is negative or larger than what the source has left is a
// short read at once, before anything is allocated.
bool readShort(ByteSource& src, int16_t& value, ReadError& error);
bool readInt(ByteSource& src, int32_t& value, ReadError& error);
bool readLong(ByteSource& src, int64_t& value, ReadError& error);
bool readString(ByteSource& src, std::string& value, ReadError& error);
// A wide string's odd trailing byte is read and dropped.
bool readWString(ByteSource& src, Utf16Text& value, ReadError& error);

// The 20-byte header; a wrong magic fails with ReadFailure::Magic.
bool readPayloadHeader(ByteSource& src, PayloadHeader& header, ReadError& error);
// Narrow and wide entries (a count that is not positive means none). A count
// larger than the entries that the source's remaining bytes could hold fails
// as the short read of the first missing key (ReadFailure::ReadInt).
bool readTableEntries(ByteSource& src, TableSink& sink, ReadError& error);
bool readLanguageSections(ByteSource& src, TableSink& sink, ReadError& error);
// The same, collecting everything in file order.
bool readTableEntries(ByteSource& src, ConfigTable& table, ReadError& error);
bool readLanguageSections(ByteSource& src, ConfigTable& table, ReadError& error);

// A section applies when the locale text begins with its prefix, read as the
// zero-terminated text that it is (bytes after a zero do not count); an empty
// prefix matches every locale.
bool sectionMatches(const std::string& prefix, const std::string& locale);

// Stores entries straight into `config`: entries replace earlier values of
// their key, section entries only when their section matches `locale`.
class ConfigApplier : public TableSink {
 public:
  ConfigApplier(LauncherConfig& config, const std::string& locale) : config_(config), locale_(locale) {}
  void narrowEntry(int32_t key, std::string&& value) override { config_.narrow[key] = std::move(value); }
  void wideEntry(int32_t key, Utf16Text&& value) override { config_.wide[key] = std::move(value); }
  void sectionStart(const std::string& prefix) override { applies_ = sectionMatches(prefix, locale_); }
  void sectionEntry(int32_t key, Utf16Text&& value) override {
    if (applies_) config_.wide[key] = std::move(value);
  }
  void setLocale(const std::string& locale) { locale_ = locale; }

 private:
  LauncherConfig& config_;
  std::string locale_;
  bool applies_ = false;
};

// Fills the maps from a collected table: entries in order, then every
// matching section in file order.
void applyConfigTable(const ConfigTable& table, const std::string& locale, LauncherConfig& config);

// The fatal message of a failed reader, e.g. "Internal Error: readInt".
const char* readFailureMessage(ReadFailure what);
