// Scrambling of the included files' content, which the launcher and the
// media-file builder share. No Windows header.
#pragma once
#include <cstddef>

// XOR with the scrambling constant (storing and restoring are the same step):
// each byte b becomes b ^ 0x9D, so { 0x00, 0x9D } becomes { 0x9D, 0x00 }.
void descrambleBytes(unsigned char* bytes, size_t count);
