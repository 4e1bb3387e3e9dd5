#include "media/config_table.h"

#include "media/payload_format.h"

#include <cstring>

namespace {

constexpr uint32_t kChunk = 64 * 1024;

bool readExact(ByteSource& src, void* buffer, uint32_t count, ReadFailure what, ReadError& error) {
  uint32_t got = 0, lastError = 0;
  bool ok = src.read(buffer, count, got, lastError);
  if (ok && got == count) return true;
  error.what = what;
  error.lastError = lastError;
  error.bytesRead = got;
  return false;
}

template <typename T>
T fromLe(const uint8_t* b) {
  uint64_t v = 0;
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<T>(v);
}

// Reads `count` bytes into `out`, growing it chunk by chunk.
bool readBytes(ByteSource& src, int32_t count, std::string& out, ReadFailure what, ReadError& error) {
  out.clear();
  if (count < 0) {
    error = {what, 0, 0};
    return false;
  }
  uint32_t left = static_cast<uint32_t>(count);
  while (left > 0) {
    uint32_t n = left < kChunk ? left : kChunk;
    size_t at = out.size();
    out.resize(at + n);
    if (!readExact(src, &out[at], n, what, error)) return false;
    left -= n;
  }
  return true;
}

}  // namespace

bool readShort(ByteSource& src, int16_t& value, ReadError& error) {
  uint8_t b[2];
  if (!readExact(src, b, 2, ReadFailure::ReadShort, error)) return false;
  value = fromLe<int16_t>(b);
  return true;
}

bool readInt(ByteSource& src, int32_t& value, ReadError& error) {
  uint8_t b[4];
  if (!readExact(src, b, 4, ReadFailure::ReadInt, error)) return false;
  value = fromLe<int32_t>(b);
  return true;
}

bool readLong(ByteSource& src, int64_t& value, ReadError& error) {
  uint8_t b[8];
  if (!readExact(src, b, 8, ReadFailure::ReadLong, error)) return false;
  value = fromLe<int64_t>(b);
  return true;
}

bool readString(ByteSource& src, std::string& value, ReadError& error) {
  int32_t n = 0;
  if (!readInt(src, n, error)) return false;
  return readBytes(src, n, value, ReadFailure::ReadString, error);
}

bool readWString(ByteSource& src, std::u16string& value, ReadError& error) {
  int32_t m = 0;
  if (!readInt(src, m, error)) return false;
  std::string raw;
  if (!readBytes(src, m, raw, ReadFailure::ReadWString, error)) return false;
  value.assign(raw.size() / 2, u'\0');
  for (size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                     (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  return true;
}

bool readPayloadHeader(ByteSource& src, PayloadHeader& header, ReadError& error) {
  int32_t magic = 0, crc = 0;
  if (!readInt(src, magic, error)) return false;
  header.magic = static_cast<uint32_t>(magic);
  if (header.magic != payload::kMagic) {
    error = {ReadFailure::Magic, 0, 0};
    return false;
  }
  return readInt(src, header.checksumFlag, error) && readInt(src, crc, error) &&
         (header.crc = static_cast<uint32_t>(crc), readLong(src, header.coveredLength, error));
}

bool readTableEntries(ByteSource& src, ConfigTable& table, ReadError& error) {
  int32_t count = 0;
  if (!readInt(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    std::string value;
    if (!readInt(src, key, error) || !readString(src, value, error)) return false;
    table.narrow.emplace_back(key, std::move(value));
  }
  if (!readInt(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    std::u16string value;
    if (!readInt(src, key, error) || !readWString(src, value, error)) return false;
    table.wide.emplace_back(key, std::move(value));
  }
  return true;
}

bool readLanguageSections(ByteSource& src, ConfigTable& table, ReadError& error) {
  int32_t count = 0;
  if (!readInt(src, count, error)) return false;
  for (int32_t i = 0; i < count; ++i) {
    LanguageSection section;
    int32_t entries = 0;
    if (!readString(src, section.prefix, error) || !readInt(src, entries, error)) return false;
    for (int32_t j = 0; j < entries; ++j) {
      int32_t key = 0;
      std::u16string value;
      if (!readInt(src, key, error) || !readWString(src, value, error)) return false;
      section.entries.emplace_back(key, std::move(value));
    }
    table.sections.push_back(std::move(section));
  }
  return true;
}

void applyConfigTable(const ConfigTable& table, const std::string& locale, LauncherConfig& config) {
  for (const auto& [key, value] : table.narrow) config.narrow[key] = value;
  for (const auto& [key, value] : table.wide) config.wide[key] = value;
  for (const auto& section : table.sections) {
    if (locale.compare(0, section.prefix.size(), section.prefix) != 0) continue;
    for (const auto& [key, value] : section.entries) config.wide[key] = value;
  }
}

int32_t parseConfigInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;  // saturate instead of overflowing
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int32_t>(value);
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
