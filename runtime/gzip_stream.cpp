#include "runtime/gzip_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/crc32.h"

namespace {

constexpr int kMagic1 = 0x1F, kMagic2 = 0x8B, kDeflate = 8;
constexpr int kFlagHeaderCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10, kFlagReserved = 0xE0;
constexpr size_t kSkipPiece = 16384;

bool fail(GzipStream& s) {
  s.failed = true;
  return false;
}

// Refills the input when it is empty; false at the end of the file or on a
// read error (which marks the stream failed).
bool fill(GzipStream& s) {
  if (s.inflater.avail_in > 0) return true;
  if (s.inputEnded) return false;
  size_t n = std::fread(s.input, 1, kGzipInput, s.file);
  if (n < kGzipInput) {
    if (std::ferror(s.file)) return fail(s);
    s.inputEnded = true;
  }
  s.inflater.next_in = s.input;
  s.inflater.avail_in = static_cast<uInt>(n);
  return n > 0;
}

// The next input byte, or -1 at the end of the file.
int nextByte(GzipStream& s) {
  if (!fill(s)) return -1;
  --s.inflater.avail_in;
  return *s.inflater.next_in++;
}

// A member's header after its magic (RFC 1952): deflate, no reserved flags,
// the optional fields skipped and the header's own CRC checked when it has one.
bool readHeader(GzipStream& s) {
  const unsigned char magic[2] = {kMagic1, kMagic2};
  uint32_t crc = crcUpdate(crcInit(), magic, 2);
  auto take = [&s, &crc](int& c) {
    c = nextByte(s);
    if (c < 0) return false;
    unsigned char byte = static_cast<unsigned char>(c);
    crc = crcUpdate(crc, &byte, 1);
    return true;
  };
  int method = 0, flags = 0, c = 0;
  if (!take(method) || method != kDeflate || !take(flags) || (flags & kFlagReserved)) return fail(s);
  for (int i = 0; i < 6; ++i)  // time, extra flags, operating system
    if (!take(c)) return fail(s);
  if (flags & kFlagExtra) {
    int low = 0, high = 0;
    if (!take(low) || !take(high)) return fail(s);
    for (int n = low | high << 8; n > 0; --n)
      if (!take(c)) return fail(s);
  }
  for (int field : {kFlagName, kFlagComment}) {
    if (!(flags & field)) continue;
    do
      if (!take(c)) return fail(s);
    while (c != 0);
  }
  if (flags & kFlagHeaderCrc) {
    uint32_t expected = crcFinal(crc) & 0xFFFF;
    int low = nextByte(s), high = nextByte(s);
    if (low < 0 || high < 0 || static_cast<uint32_t>(low | high << 8) != expected) return fail(s);
  }
  if (!s.inflaterReady) {
    // Raw deflate: the gzip wrapper is read here, and the data's CRC taken with crcUpdate.
    if (inflateInit2(&s.inflater, -MAX_WBITS) != Z_OK) return fail(s);
    s.inflaterReady = true;
  } else if (inflateReset(&s.inflater) != Z_OK) {
    return fail(s);
  }
  s.memberCrc = crcInit();
  s.memberLength = 0;
  s.mode = GzipMode::Gzip;
  return true;
}

// What comes next: a member (its header read), the end, or, at the start of
// a file without the gzip magic, the file as it is.
bool look(GzipStream& s) {
  int first = nextByte(s);
  if (first < 0) {
    s.mode = GzipMode::End;
    return !s.failed;
  }
  int second = first == kMagic1 ? nextByte(s) : -1;
  if (first == kMagic1 && second == kMagic2) return readHeader(s);
  if (s.failed) return false;
  if (s.memberSeen) {
    // What follows the last member is ignored, as zlib ignores it.
    s.mode = GzipMode::End;
    return true;
  }
  // Both bytes came from the first piece read: put them back.
  unsigned back = second < 0 ? 1 : 2;
  s.inflater.next_in -= back;
  s.inflater.avail_in += back;
  s.mode = GzipMode::Direct;
  return true;
}

// The member's trailer: the CRC-32 and the length (modulo 2^32) of its data.
bool checkTrailer(GzipStream& s) {
  uint32_t values[2] = {0, 0};
  for (uint32_t& value : values) {
    for (int shift = 0; shift < 32; shift += 8) {
      int c = nextByte(s);
      if (c < 0) return fail(s);
      value |= static_cast<uint32_t>(c) << shift;
    }
  }
  if (values[0] != crcFinal(s.memberCrc) || values[1] != s.memberLength) return fail(s);
  s.memberSeen = true;
  s.mode = GzipMode::Look;
  return true;
}

// Inflates into out until it is full or the member ends.
size_t inflateInto(GzipStream& s, unsigned char* out, size_t size) {
  z_stream& z = s.inflater;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  while (z.avail_out > 0) {
    if (!fill(s) && s.failed) return 0;
    unsigned char* from = z.next_out;
    int result = inflate(&z, Z_NO_FLUSH);
    size_t made = static_cast<size_t>(z.next_out - from);
    s.memberCrc = crcUpdate(s.memberCrc, from, made);
    s.memberLength += static_cast<uint32_t>(made);
    if (result == Z_STREAM_END) {
      if (!checkTrailer(s)) return 0;
      break;
    }
    // No progress with all input used: the file ends inside a member.
    bool cutShort = result == Z_BUF_ERROR && z.avail_in == 0 && s.inputEnded;
    if (cutShort || (result != Z_OK && result != Z_BUF_ERROR)) {
      fail(s);
      return 0;
    }
  }
  return size - z.avail_out;
}

// The file's own bytes: what is left of the input, then straight from the file.
size_t copyDirect(GzipStream& s, unsigned char* out, size_t size) {
  z_stream& z = s.inflater;
  size_t done = std::min<size_t>(size, z.avail_in);
  std::memcpy(out, z.next_in, done);
  z.next_in += done;
  z.avail_in -= static_cast<uInt>(done);
  if (done < size && !s.inputEnded) {
    size_t n = std::fread(out + done, 1, size - done, s.file);
    if (n < size - done) {
      if (std::ferror(s.file)) {
        fail(s);
        return 0;
      }
      s.inputEnded = true;
    }
    done += n;
  }
  if (done < size) s.mode = GzipMode::End;
  return done;
}

// Up to size bytes of uncompressed data into out, across members; fewer only
// at the end of the data or on a failure.
size_t produce(GzipStream& s, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size && !s.failed) {
    switch (s.mode) {
      case GzipMode::Look:
        look(s);
        break;
      case GzipMode::Gzip:
        done += inflateInto(s, out + done, size - done);
        break;
      case GzipMode::Direct:
        done += copyDirect(s, out + done, size - done);
        break;
      case GzipMode::End:
        return done;
    }
  }
  return done;
}

int tarRead(void* source, void* buffer, unsigned size) {
  return gzipStreamRead(*static_cast<GzipStream*>(source), buffer, size);
}
int64_t tarSkip(void* source, int64_t count) { return gzipStreamSkip(*static_cast<GzipStream*>(source), count); }
int64_t tarTell(void* source) { return gzipStreamTell(*static_cast<GzipStream*>(source)); }
bool tarAtEnd(void* source) { return gzipStreamEof(*static_cast<GzipStream*>(source)); }

}  // namespace

bool gzipStreamOpen(GzipStream& stream, const char* path) {
  stream = GzipStream{};
  stream.file = std::fopen(path, "rb");
  if (stream.file == nullptr) return false;
  // The pieces are large: no buffer of the run-time library's between the file and ours.
  std::setvbuf(stream.file, nullptr, _IONBF, 0);
  stream.input = static_cast<unsigned char*>(std::malloc(kGzipInput));
  if (stream.input == nullptr) {
    gzipStreamClose(stream);
    return false;
  }
  return true;
}

int gzipStreamRead(GzipStream& stream, void* buffer, unsigned size) {
  if (stream.failed || stream.file == nullptr) return -1;
  if (size == 0) return 0;
  if (size > INT32_MAX) size = INT32_MAX;
  while (stream.pendingSkip > 0) {
    unsigned char piece[kSkipPiece];
    size_t n = produce(stream, piece, static_cast<size_t>(std::min<uint64_t>(stream.pendingSkip, sizeof piece)));
    if (stream.failed) return -1;
    if (n == 0) {
      // The data ended inside the skip: the position stays where it ended.
      stream.pendingSkip = 0;
      break;
    }
    stream.pendingSkip -= n;
    stream.position += n;
  }
  size_t n = produce(stream, static_cast<unsigned char*>(buffer), size);
  if (stream.failed) return -1;
  stream.position += n;
  if (n < size) stream.past = true;
  return static_cast<int>(n);
}

int64_t gzipStreamSkip(GzipStream& stream, int64_t count) {
  if (stream.failed || stream.file == nullptr || count < 0) return -1;
  stream.pendingSkip += static_cast<uint64_t>(count);
  return gzipStreamTell(stream);
}

int64_t gzipStreamTell(const GzipStream& stream) {
  return static_cast<int64_t>(stream.position + stream.pendingSkip);
}

bool gzipStreamEof(const GzipStream& stream) { return stream.past; }

void gzipStreamClose(GzipStream& stream) {
  if (stream.inflaterReady) inflateEnd(&stream.inflater);
  if (stream.file != nullptr) std::fclose(stream.file);
  std::free(stream.input);
  stream = GzipStream{};
}

TarStream gzipStreamTar(GzipStream& stream) { return TarStream{&stream, tarRead, tarSkip, tarTell, tarAtEnd}; }
