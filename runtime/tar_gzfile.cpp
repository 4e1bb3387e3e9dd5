// The tar reader's source over zlib's own gzip functions, in a unit of its
// own: the stub reads archives through runtime/gzip_stream, and a program
// that does not call this links none of zlib's gzip file layer.
#include "runtime/tar_reader.h"

namespace {

int gzipRead(void* source, void* buffer, unsigned size) {
  gzFile file = static_cast<gzFile>(source);
  int n = gzread(file, buffer, size);
  if (n >= 0 && static_cast<unsigned>(n) < size) {
    // zlib tells a truncated stream from its end only here ("unexpected end of file").
    int code = Z_OK;
    gzerror(file, &code);
    if (code == Z_BUF_ERROR) return -1;
  }
  return n;
}

int64_t gzipSkip(void* source, int64_t count) {
  return gzseek(static_cast<gzFile>(source), static_cast<z_off_t>(count), SEEK_CUR);
}

int64_t gzipTell(void* source) { return gztell(static_cast<gzFile>(source)); }

bool gzipAtEnd(void* source) { return gzeof(static_cast<gzFile>(source)) != 0; }

}  // namespace

TarStream gzipTarStream(gzFile file) { return TarStream{file, gzipRead, gzipSkip, gzipTell, gzipAtEnd}; }
