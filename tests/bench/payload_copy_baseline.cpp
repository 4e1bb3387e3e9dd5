// The floor for verifying and extracting a media file: reads its payload once
// in 16384-byte pieces (as the integrity check does), then again in 8192-byte
// pieces written straight to one output file (as the extraction does), without
// checksum or descrambling. Usage: payload_copy_baseline MEDIA.exe OUTPUT
#include <windows.h>

#include <cstdio>
#include <vector>

#include "media/pe_layout.h"

namespace {

bool readAll(HANDLE in, DWORD piece, HANDLE out) {
  static unsigned char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer, piece, &got, nullptr)) return false;
    if (got == 0) return true;
    if (out != nullptr) {
      for (DWORD done = 0; done < got;) {
        DWORD written = 0;
        if (!WriteFile(out, buffer + done, got - done, &written, nullptr) || written == 0) return false;
        done += written;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: payload_copy_baseline MEDIA.exe OUTPUT\n");
    return 2;
  }
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 1;
  std::vector<uint8_t> head(65536);
  DWORD got = 0;
  ReadFile(in, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  PeLayout layout;
  std::string error;
  if (!readPeLayout(head.data(), got, layout, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  LONG start = static_cast<LONG>(layout.payloadStart);
  SetFilePointer(in, start, nullptr, FILE_BEGIN);
  if (!readAll(in, 16384, nullptr)) return 1;
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(in, start, nullptr, FILE_BEGIN);
  if (!readAll(in, 8192, out)) return 1;
  CloseHandle(out);
  CloseHandle(in);
  return 0;
}
