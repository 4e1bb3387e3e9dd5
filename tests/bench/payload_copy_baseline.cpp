// The floor for verifying and extracting a media file: reads its payload once
// in 16384-byte pieces (as the integrity check does), then again in 8192-byte
// pieces written straight to one output file (as the extraction does), without
// checksum or descrambling. It imports the launcher's DLLs so that start-up
// costs the same for both. Usage: payload_copy_baseline MEDIA.exe OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher_imports.h"

namespace {

unsigned char buffer[65536];

bool copyAll(HANDLE in, DWORD piece, HANDLE out) {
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

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }

// The payload starts where the raw data of the last section ends. Kept apart
// from the launcher's own reader so that the floor shares no code with it.
bool payloadStart(const unsigned char* head, DWORD size, uint32_t& start) {
  if (size < 64) return false;
  uint32_t pe = le32(head + 60);
  if (pe > size - 24) return false;
  uint32_t sections = le16(head + pe + 6), optional = le16(head + pe + 20);
  uint64_t last = uint64_t{pe} + 24 + optional + (uint64_t{sections} - 1) * 40;
  if (sections == 0 || last + 24 > size) return false;
  start = le32(head + last + 20) + le32(head + last + 16);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  loadLauncherImports();
  if (argc != 3) {
    std::fprintf(stderr, "usage: payload_copy_baseline MEDIA.exe OUTPUT\n");
    return 2;
  }
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 1;
  DWORD got = 0;
  uint32_t start = 0;
  if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr) || !payloadStart(buffer, got, start)) {
    std::fprintf(stderr, "no PE image: %s\n", argv[1]);
    return 1;
  }
  SetFilePointer(in, static_cast<LONG>(start), nullptr, FILE_BEGIN);
  if (!copyAll(in, 16384, nullptr)) return 1;
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(in, static_cast<LONG>(start), nullptr, FILE_BEGIN);
  if (!copyAll(in, 8192, out)) return 1;
  CloseHandle(out);
  CloseHandle(in);
  return 0;
}
