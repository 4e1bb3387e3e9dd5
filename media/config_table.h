// The payload header and the configuration table, read from a byte source.
// Portable: the Win32 reader and the media-file builder's `inspect` share it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct PayloadHeader {
  uint32_t magic = 0;
  int32_t checksumFlag = 0;
  uint32_t crc = 0;
  int64_t coveredLength = 0;
};

struct LanguageSection {
  std::string prefix;
  std::vector<std::pair<int32_t, std::u16string>> entries;
};

// The table as stored, in file order.
struct ConfigTable {
  std::vector<std::pair<int32_t, std::string>> narrow;
  std::vector<std::pair<int32_t, std::u16string>> wide;
  std::vector<LanguageSection> sections;
};

// The table in memory: later values replace earlier ones of the same key.
struct LauncherConfig {
  std::map<int32_t, std::string> narrow;
  std::map<int32_t, std::u16string> wide;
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
};

// Readers. Each fills `error` and returns false on a failed or short read; a
// negative string length counts as a short read. Strings are read in bounded
// chunks, so a huge length in a damaged file costs no more memory than the
// bytes that are really there.
bool readShort(ByteSource& src, int16_t& value, ReadError& error);
bool readInt(ByteSource& src, int32_t& value, ReadError& error);
bool readLong(ByteSource& src, int64_t& value, ReadError& error);
bool readString(ByteSource& src, std::string& value, ReadError& error);
// A wide string's odd trailing byte is read and dropped.
bool readWString(ByteSource& src, std::u16string& value, ReadError& error);

// The 20-byte header; a wrong magic fails with ReadFailure::Magic.
bool readPayloadHeader(ByteSource& src, PayloadHeader& header, ReadError& error);
// Narrow and wide entries (a count that is not positive means none).
bool readTableEntries(ByteSource& src, ConfigTable& table, ReadError& error);
bool readLanguageSections(ByteSource& src, ConfigTable& table, ReadError& error);

// Fills the maps: entries in order, then every section whose prefix begins the
// locale text (an empty prefix matches all), in file order.
void applyConfigTable(const ConfigTable& table, const std::string& locale, LauncherConfig& config);

// Like atoi: optional leading blanks and sign, then decimal digits; 0 otherwise.
int32_t parseConfigInt(const std::string& text);

// The fatal message of a failed reader, e.g. "Internal Error: readInt".
const char* readFailureMessage(ReadFailure what);
