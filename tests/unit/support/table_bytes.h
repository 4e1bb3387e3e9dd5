// Builds payload bytes for tests of the table readers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/config_table.h"

// Each call appends to `bytes` and returns the object, so a table is written as one chain in
// reading order.
struct TableBytes {
  std::vector<uint8_t> bytes;
  TableBytes& i32(int32_t v) {
    // Low byte first. The cast to unsigned keeps the shift free of sign bits: -2 becomes FE FF FF
    // FF.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  TableBytes& i64(int64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  TableBytes& str(const std::string& s) {
    i32(static_cast<int32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  TableBytes& wstr(const std::u16string& s) {
    // The prefix counts bytes, not units: u"AB" writes 4, then 41 00 42 00.
    i32(static_cast<int32_t>(s.size() * 2));
    for (char16_t c : s) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
  // Adds no length prefix, which lets a test pair a length with bytes that do not match it.
  TableBytes& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
};

// Serves bytes from memory like a file: short reads at the end, counts what it handed out.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> data) : data_(std::move(data)) {}
  MemorySource(const uint8_t* data, size_t size) : data_(data, data + size) {}
  // Running out of data is still a successful call; the caller must compare `got` with `count`.
  // With 2 bytes left, a request for 4 yields `got` 2 and `lastError` 38.
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override {
    size_t left = data_.size() - pos_;
    got = static_cast<uint32_t>(count < left ? count : left);
    if (got) std::memcpy(buffer, data_.data() + pos_, got);
    pos_ += got;
    lastError = got < count ? 38 : 0;  // ERROR_HANDLE_EOF
    return true;
  }
  uint64_t remaining() const override { return data_.size() - pos_; }
  size_t position() const { return pos_; }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};
