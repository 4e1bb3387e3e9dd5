// Reading a tar stream: ustar headers with their prefix field, GNU long names
// and pax extended headers, over a small stream interface that zlib's gzip
// functions serve (gzread, gzseek with SEEK_CUR, gztell, gzeof). Only regular
// files and directories are extracted; what a sink does with them is handed in.
// Entry names are UTF-8 (pax says so; GNU tar and bsdtar store the bytes of
// the file names they were given, UTF-8 on the systems that make runtimes).
// No Windows header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <zlib.h>

constexpr size_t kTarBlock = 512;
// Entry data moves in chunks of this size.
constexpr size_t kTarCopyChunk = 32768;
// Entry names are held in 8192-byte buffers.
constexpr size_t kTarNameLimit = 8191;
// A pax extended header is read whole; real ones hold a few hundred bytes.
constexpr size_t kTarPaxLimit = 65536;
// gzseek and gztell count in a signed 32-bit long on Windows: no entry may end
// beyond this offset of the uncompressed stream.
constexpr uint64_t kTarStreamLimit = 0x7FFFFFFF;

// The source of the uncompressed tar stream, with the gzip functions' contracts.
struct TarStream {
  void* source;
  // Bytes read (fewer only at the end of the data), 0 at the end, -1 on failure.
  int (*read)(void* source, void* buffer, unsigned size);
  // Moves forward by count bytes; the new position, or -1 on failure.
  int64_t (*skip)(void* source, int64_t count);
  // The uncompressed position.
  int64_t (*tell)(void* source);
  // True once a read has met the end of the data.
  bool (*atEnd)(void* source);
};

// The stream of an open gzip file (gzopen "rb"): gzread, gzseek with SEEK_CUR,
// gztell, gzeof. A gzip stream cut short, which zlib reads like its end, is a
// read failure here.
TarStream gzipTarStream(gzFile file);

enum class TarEntryType { File, Directory, Skipped };

struct TarEntry {
  // Relative path below the destination with "\" separators; "." and empty
  // components dropped ("./bin//java.exe" -> "bin\java.exe"). Valid UTF-8.
  std::string name;
  uint64_t size = 0;
  char typeFlag = 0;
  TarEntryType type = TarEntryType::Skipped;
};

// What the extraction does with the entries it accepts. Every callback writes
// its own log lines through `log`.
struct TarSink {
  void* context;
  void (*log)(void* context, bool error, const std::string& line);
  // A directory entry; its parents exist or are made first. Failures are not fatal.
  void (*makeDirectory)(void* context, const std::string& name);
  // A regular file: copies entry.size bytes of the stream into it (copyTarData);
  // false when that failed. Its folders may not exist yet.
  bool (*extractFile)(void* context, const TarStream& stream, const TarEntry& entry);
};

// Extracts every entry of the stream through the sink. True when the archive
// ended (an end-of-archive block, or the end of the stream at an entry
// boundary) after at least one regular file and without any error; every
// failure stops at once with an error line naming it. A header without the
// "ustar" magic stops with an error after files too: such a stream is no end
// of an archive but a damaged or cut one. A sparse file (type "S") is refused:
// its data is not the file's content. Log lines are UTF-8.
bool untarStream(const TarStream& stream, const TarSink& sink);

enum class TarCopyProblem { None, ReadFailed, WriteFailed };
// Moves `size` bytes of the stream to `write` in chunks of at most
// kTarCopyChunk. Stops early at the end of the data, on a read failure, or
// when `write` returns false (`problem` tells which). Returns the bytes read.
uint64_t copyTarData(const TarStream& stream, uint64_t size, void* context,
                     bool (*write)(void* context, const char* data, size_t size), TarCopyProblem& problem);

// An octal number field: optional leading blanks, octal digits, then only
// blanks and zero bytes up to the width; an empty field is 0. Leading zeros,
// a trailing blank and a trailing zero byte all give the same value
// ("  0000012 " and "00000000012\0" are 10). False for anything else, and for a
// value beyond 64 bits; `value` is then untouched.
bool parseTarOctal(const char* text, size_t width, uint64_t& value);

enum class TarSizeProblem { None, NotOctal, Negative, TooLarge };
// The 12-byte size field: octal, or GNU's base-256 form (first byte 0x80 for a
// positive, 0xFF for a negative number, big-endian after it). A negative or
// non-octal field is refused; TooLarge beyond kTarStreamLimit.
TarSizeProblem parseTarSize(const char* field, uint64_t& size);

// The header's checksum field against the sum of its bytes with that field
// taken as blanks (unsigned bytes as POSIX says, or signed as some old tars).
bool tarChecksumMatches(const unsigned char* header);

// The entry name of a header: for a POSIX ustar header ("ustar\0") with a
// non-empty prefix, prefix + "/" + name; otherwise the name field.
std::string tarHeaderName(const unsigned char* header);

// The "path" and "size" records of a pax extended header's data ("%d %s=%s\n"
// each, the length counting the whole record), and whether it describes a
// GNU sparse file (any "GNU.sparse." record; "GNU.sparse.name" is then the
// file's name). False for a malformed record or a size that is not decimal.
struct PaxValues {
  bool hasPath = false;
  std::string path;
  bool hasSize = false;
  uint64_t size = 0;
  bool sparse = false;
  std::string sparseName;
};
bool parsePaxRecords(const std::string& data, PaxValues& values);

// True for UTF-8 as Unicode defines it: no overlong forms (so that an ASCII
// character such as "." or "/" has one spelling only), no surrogates, nothing
// beyond U+10FFFF, no sequence cut short.
bool isValidUtf8(const std::string& text);

enum class TarNameProblem { None, Empty, ZeroByte, LeavesDirectory, DeviceName, TooLong, NotUtf8 };
// Turns an archive name into a path below the destination ("/" becomes "\",
// "." and empty components dropped) and says why it must not be written:
// absolute, drive-qualified or with a stream (any ":"), a ".." component,
// a reserved device name, a zero byte, nothing left, beyond kTarNameLimit, or
// not valid UTF-8.
TarNameProblem tarEntryPath(const std::string& archiveName, std::string& path);
