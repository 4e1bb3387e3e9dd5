// Files by UTF-8 path (std::FILE natively, the wide CRT functions on Windows)
// and the few path helpers the builder needs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Owns a std::FILE*; closes it unless released.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::FILE* f) : f_(f) {}
  ~FileHandle() { reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  std::FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  void reset(std::FILE* f = nullptr) {
    if (f_) std::fclose(f_);
    f_ = f;
  }
  // Closes the file and reports whether buffered data reached it.
  bool close() {
    std::FILE* f = f_;
    f_ = nullptr;
    return f && std::fclose(f) == 0;
  }

 private:
  std::FILE* f_ = nullptr;
};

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
