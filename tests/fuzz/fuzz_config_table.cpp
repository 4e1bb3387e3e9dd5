// Feeds arbitrary bytes to the payload header and table readers, once through
// the collecting overloads and once per locale through ConfigApplier, and
// checks that the two ways of reading agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/config_table.h"

namespace {

// Serves the input like a file. Besides counting what it hands out, it checks
// that only fixed-size fields (at most a long) are ever asked for beyond the
// end: a string or a count must have been bounded by remaining() first. With
// `failAt` set, the read that reaches that offset fails like a broken device.
class CheckedSource : public ByteSource {
 public:
  static constexpr uint32_t kInjectedError = 1117;  // ERROR_IO_DEVICE
  CheckedSource(const uint8_t* data, size_t size, size_t failAt = SIZE_MAX)
      : data_(data), size_(size), failAt_(failAt) {}
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override {
    size_t left = size_ - pos_;
    if (count > left && count > 8) std::abort();  // an unbounded length reached the source
    got = static_cast<uint32_t>(count < left ? count : left);
    bool failing = failAt_ >= pos_ && failAt_ - pos_ < count;
    if (failing && failAt_ - pos_ < got) got = static_cast<uint32_t>(failAt_ - pos_);
    if (got) std::memcpy(buffer, data_ + pos_, got);
    pos_ += got;
    if (failing) {
      failed_ = true;
      lastError = kInjectedError;
      return false;
    }
    lastError = got < count ? 38 : 0;  // ERROR_HANDLE_EOF
    return true;
  }
  uint64_t remaining() const override { return size_ - pos_; }
  size_t position() const { return pos_; }
  bool failed() const { return failed_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t failAt_;
  size_t pos_ = 0;
  bool failed_ = false;
};

bool readAll(CheckedSource& src, ConfigTable& table, ReadError& error) {
  PayloadHeader header;
  return readPayloadHeader(src, header, error) && readTableEntries(src, table, error) &&
         readLanguageSections(src, table, error);
}

bool readAll(CheckedSource& src, TableSink& sink, ReadError& error) {
  PayloadHeader header;
  return readPayloadHeader(src, header, error) && readTableEntries(src, sink, error) &&
         readLanguageSections(src, sink, error);
}

bool sameError(const ReadError& a, const ReadError& b) {
  return a.what == b.what && a.lastError == b.lastError && a.bytesRead == b.bytesRead;
}

// Both ways of reading again, over a source that breaks at `failAt`: they must
// still agree, and the break must surface as the failure when the clean read
// needed the bytes beyond it.
void checkBrokenSource(const uint8_t* data, size_t size, size_t failAt, bool cleanOk, const ReadError& cleanError,
                       size_t cleanEnd) {
  CheckedSource src(data, size, failAt);
  ConfigTable table;
  ReadError error;
  bool ok = readAll(src, table, error);
  CheckedSource again(data, size, failAt);
  LauncherConfig applied;
  ConfigApplier applier(applied, "de");
  ReadError applierError;
  bool applierOk = readAll(again, applier, applierError);
  if (ok != applierOk || src.failed() != again.failed() || src.position() != again.position()) std::abort();
  if (!ok && (error.what == ReadFailure::None || !sameError(error, applierError))) std::abort();
  if (src.position() > size || error.bytesRead > size) std::abort();
  if (cleanEnd > failAt && !src.failed()) std::abort();
  if (!src.failed()) {
    // The break lay beyond every read: the same outcome as without it.
    if (ok != cleanOk || src.position() != cleanEnd || (!ok && !sameError(error, cleanError))) std::abort();
    return;
  }
  if (ok || error.lastError != CheckedSource::kInjectedError || src.position() != failAt) std::abort();
}

// The documented matching rule, written out independently of the product.
bool prefixMatches(const std::string& prefix, const std::string& locale) {
  std::string text(prefix.c_str());  // up to the first zero
  return locale.size() >= text.size() && std::memcmp(locale.data(), text.data(), text.size()) == 0;
}

void checkFailure(bool ok, const ReadError& error, const CheckedSource& src, size_t size) {
  if (!ok && error.what == ReadFailure::None) std::abort();  // a failure must name its reader
  if (src.position() > size || error.bytesRead > size) std::abort();
  if (ok && error.what != ReadFailure::None) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckedSource src(data, size);
  ConfigTable table;
  ReadError error;
  bool ok = readAll(src, table, error);
  checkFailure(ok, error, src, size);

  // Locales that miss, match everything, and match the table's own sections
  // (whole prefix, and the prefix with a country appended).
  std::vector<std::string> locales = {"de_CH", "", "en"};
  for (size_t i = 0; i < table.sections.size() && i < 2; ++i) {
    const std::string& prefix = table.sections[i].prefix;
    locales.push_back(prefix);
    locales.push_back(std::string(prefix.c_str()) + "_XY");
  }
  for (const std::string& locale : locales) {
    CheckedSource again(data, size);
    LauncherConfig applied;
    ConfigApplier applier(applied, locale);
    ReadError applierError;
    bool applierOk = readAll(again, applier, applierError);
    checkFailure(applierOk, applierError, again, size);
    if (applierOk != ok || again.position() != src.position()) std::abort();
    if (!ok && !sameError(applierError, error)) std::abort();
    if (ok) {
      LauncherConfig expected;
      applyConfigTable(table, locale, expected);
      if (expected.narrow != applied.narrow || expected.wide != applied.wide) std::abort();
    }
    for (const auto& section : table.sections)
      if (sectionMatches(section.prefix, locale) != prefixMatches(section.prefix, locale)) std::abort();
  }

  // The last byte picks where the broken source fails (in 256 steps).
  if (size > 0) checkBrokenSource(data, size, data[size - 1] * size / 256, ok, error, src.position());

  LauncherConfig config;
  applyConfigTable(table, "de_CH", config);
  for (const auto& entry : config.narrow) (void)parseConfigInt(entry.second);
  return 0;
}
