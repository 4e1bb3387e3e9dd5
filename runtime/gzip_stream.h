// Reading a gzip file as one uncompressed stream, as zlib's gzip functions do
// with gzopen "rb", in a few hundred bytes of code over inflate: members one
// after another, each checked against its trailer (CRC-32 and length), what
// follows the last member ignored, a file without the gzip magic read as it
// is. Forward skips are carried out by the next read, as gzseek's are.
// No Windows header.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "runtime/tar_reader.h"

// Compressed input is read in pieces of this size; a read of the caller's is
// inflated straight into the caller's buffer.
constexpr size_t kGzipInput = 32768;

enum class GzipMode { Look, Gzip, Direct, End };

// Open in place and not copied: the inflater points back at its record.
struct GzipStream {
  std::FILE* file = nullptr;
  z_stream inflater{};
  bool inflaterReady = false;
  GzipMode mode = GzipMode::Look;
  // Set by the first failure (damaged or cut-short data, a trailer that does
  // not match, a read error); every later read fails too.
  bool failed = false;
  // A read has met the end of the data (gzeof).
  bool past = false;
  bool inputEnded = false;
  bool memberSeen = false;
  uint64_t position = 0;  // uncompressed bytes handed out or skipped
  uint64_t pendingSkip = 0;
  uint32_t memberCrc = 0;
  uint32_t memberLength = 0;
  unsigned char* input = nullptr;
};

// Opens the file for reading; false when it cannot be opened.
bool gzipStreamOpen(GzipStream& stream, const char* path);
// Up to size bytes into buffer, fewer only at the end of the data; 0 at the
// end, -1 on failure (gzread).
int gzipStreamRead(GzipStream& stream, void* buffer, unsigned size);
// Moves forward by count bytes, carried out by the next read; the new
// position, or -1 for a negative count or after a failure (gzseek SEEK_CUR).
int64_t gzipStreamSkip(GzipStream& stream, int64_t count);
// The uncompressed position, pending skips included (gztell).
int64_t gzipStreamTell(const GzipStream& stream);
// True once a read has met the end of the data (gzeof).
bool gzipStreamEof(const GzipStream& stream);
// Closes the file and frees the inflater; harmless on a closed stream.
void gzipStreamClose(GzipStream& stream);

// The stream as the tar reader's source.
TarStream gzipStreamTar(GzipStream& stream);
