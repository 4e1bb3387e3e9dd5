// The floor for unpacking a runtime archive under Wine: inflates a gzip
// stream with zlib, straight into the caller's buffers, and writes the
// regular files and folders of the tar stream inside it (GNU long names
// included) with CreateFileA and WriteFile, in 65536-byte pieces. No checks
// beyond what the stream needs. It imports the launcher's DLLs so that
// start-up costs the same. Usage: inflate_floor ARCHIVE.tar.gz DESTINATION
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_imports.h"

namespace {

unsigned char input[65536];
char data[65536];
HANDLE archive;
z_stream zs;
bool streamEnd = false;

// Inflates up to `size` bytes into `out`; fewer only at the end of the stream.
size_t pull(void* out, size_t size) {
  zs.next_out = static_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(size);
  while (zs.avail_out > 0 && !streamEnd) {
    if (zs.avail_in == 0) {
      DWORD got = 0;
      if (!ReadFile(archive, input, sizeof input, &got, nullptr) || got == 0) break;
      zs.next_in = input;
      zs.avail_in = got;
    }
    int ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) streamEnd = true;
    else if (ret != Z_OK) break;
  }
  return size - zs.avail_out;
}

unsigned long long octal(const char* field, size_t width) {
  unsigned long long value = 0;
  for (size_t i = 0; i < width && field[i]; ++i)
    if (field[i] >= '0' && field[i] <= '7') value = value * 8 + static_cast<unsigned>(field[i] - '0');
  return value;
}

bool skip(unsigned long long count) {
  while (count > 0) {
    size_t want = count < sizeof data ? static_cast<size_t>(count) : sizeof data;
    if (pull(data, want) != want) return false;
    count -= want;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  loadLauncherImports();
  if (argc != 3) {
    std::fprintf(stderr, "usage: inflate_floor ARCHIVE.tar.gz DESTINATION\n");
    return 2;
  }
  archive = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (archive == INVALID_HANDLE_VALUE || inflateInit2(&zs, 15 + 16) != Z_OK) return 1;
  std::string destination = argv[2];
  CreateDirectoryA(destination.c_str(), nullptr);
  std::string longName;
  int files = 0;
  for (;;) {
    char header[512];
    if (pull(header, sizeof header) != sizeof header) return 1;
    if (header[0] == '\0') break;
    unsigned long long size = octal(header + 124, 12);
    unsigned long long padding = (512 - size % 512) % 512;
    char type = header[156];
    std::string name = longName.empty() ? std::string(header, strnlen(header, 100)) : longName;
    longName.clear();
    if (type == 'L') {
      if (pull(data, static_cast<size_t>(size + padding)) != size + padding) return 1;
      longName.assign(data, strnlen(data, static_cast<size_t>(size)));
      continue;
    }
    for (char& c : name)
      if (c == '/') c = '\\';
    std::string path = destination + "\\" + name;
    if (type == '5') {
      CreateDirectoryA(path.c_str(), nullptr);
    } else if (type == '0') {
      HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out == INVALID_HANDLE_VALUE) return 1;
      for (unsigned long long left = size; left > 0;) {
        size_t want = left < sizeof data ? static_cast<size_t>(left) : sizeof data;
        if (pull(data, want) != want) return 1;
        DWORD written = 0;
        if (!WriteFile(out, data, static_cast<DWORD>(want), &written, nullptr) || written != want) return 1;
        left -= want;
      }
      CloseHandle(out);
      ++files;
      size = 0;
    }
    if (!skip(size + padding)) return 1;
  }
  inflateEnd(&zs);
  CloseHandle(archive);
  std::printf("%d files\n", files);
  return 0;
}
