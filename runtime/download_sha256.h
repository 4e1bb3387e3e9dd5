// SHA-256 of a file with Windows' own cryptography: bcrypt.dll of the system
// directory, loaded when first needed (the stub imports it from nowhere, so a
// DLL planted beside the media file is never used).
#pragma once
#include <string>

#include "runtime/download_rules.h"

// False when bcrypt cannot be used or the file cannot be read; `problem` then
// says which, e.g. "cannot open jre.tar.gz (error 2)".
bool sha256OfFile(const std::string& path, Sha256Digest& digest, std::string& problem);
