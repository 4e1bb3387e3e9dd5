// Files by UTF-8 path (std::FILE natively, the wide CRT functions on Windows)
// and the few path helpers the builder needs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/owned_handle.h"

struct StdioFileTraits {
  using Handle = std::FILE*;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle f) { return f != nullptr; }
  static void close(Handle f) { std::fclose(f); }
};
// Owns a std::FILE*; closes it unless released.
using FileHandle = OwnedHandle<StdioFileTraits>;

// std::fopen with a UTF-8 path; errno tells why it failed.
std::FILE* openFile(const std::string& path, const char* mode);

// Opens an existing regular file for reading and learns its size. False with
// `error` = "PATH: cannot open (reason)" or "PATH: not a regular file".
bool openInputFile(const std::string& path, FileHandle& file, int64_t& size, std::string& error);

// 64-bit positioning from the beginning of the file.
bool seekFile(std::FILE* f, int64_t offset);

// Replaces `to` by `from` (the temporary file of a build).
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
void removeFile(const std::string& path);

int currentProcessId();

// The text of an errno value, e.g. "No such file or directory".
std::string errorText(int err);

// "dir/cfg.json" -> "dir"; "cfg.json" -> "".
std::string directoryOf(const std::string& path);

// `path` unchanged when absolute, else below `baseDir` (empty: the current
// directory). Natively, backslashes in `path` become slashes.
std::string resolveRelative(const std::string& baseDir, const std::string& path);
