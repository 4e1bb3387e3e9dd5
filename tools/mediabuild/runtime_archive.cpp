/*
 * Turns a Java runtime given as a folder, a .zip or a .tar.gz into a ustar .tar.gz with
 * bin/java.exe at its top. The work takes two passes: the collect functions list names, sizes and
 * the first bytes of java.exe in a Collected, and arrange strips a single top folder and checks
 * the list. Only then is the output created and the contents read again, streamed through
 * TarWriter into GzipWriter. The last functions tell whether an input counts as a runtime and
 * whether it needs this conversion.
 */
#include "tools/mediabuild/runtime_archive.h"

#include "media/pe_layout.h"
#include "runtime/tar_reader.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/file_names.h"
#include "tools/mediabuild/text_encoding.h"
#include "tools/mediabuild/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class InputKind { Folder, Zip, TarGz, Unknown };

// The first bytes of java.exe: enough for the PE headers.
constexpr size_t kHeadBytes = 4096;
constexpr size_t kChunk = 64 * 1024;
// ustar's name and prefix fields.
constexpr size_t kNameField = 100, kPrefixField = 155;

bool endsWith(const std::string& text, const std::string& suffix) {
  std::string folded = foldFileName(text);
  return folded.size() >= suffix.size() && folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0;
}

fs::path toPath(const std::string& utf8) { return fs::u8path(utf8); }

// The folder test comes first, so a folder named jdk.zip is still a Folder. Otherwise the name
// alone decides, and even a missing file passes if its ending fits.
InputKind inputKind(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(toPath(path), ec)) return InputKind::Folder;
  if (endsWith(path, ".zip")) return InputKind::Zip;
  if (endsWith(path, ".tar.gz") || endsWith(path, ".tgz")) return InputKind::TarGz;
  return InputKind::Unknown;
}

// One entry of the runtime, its name with "/" separators below the input's top.
struct Item {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
  std::string sourcePath;  // a folder's file
  size_t zipIndex = 0;     // a zip's entry
};

// What the first pass learns about an input. Item names lose their top folder in arrange, while
// the keys of `heads` keep it.
struct Collected {
  std::vector<Item> items;
  std::map<std::string, std::string> heads;  // folded name of each */bin/java.exe -> its first bytes
  std::string problem;
};

// Accepts java.exe at the top or below exactly one folder. The slash count fixes the depth:
// jdk/bin/java.exe has two and matches, a/jdk/bin/java.exe has three and does not.
bool isJavaExeName(const std::string& foldedName) {
  return foldedName == "bin/java.exe" || (foldedName.size() > 13 && endsWith(foldedName, "/bin/java.exe") &&
                                          std::count(foldedName.begin(), foldedName.end(), '/') == 2);
}

// ---------------------------------------------------------------- gzip output

// Deterministic gzip: no name, time 0, operating system "unknown".
struct GzipWriter {
  std::FILE* file = nullptr;
  // zlib keeps pointers to this stream and to `header` once open has run, so the writer must stay
  // where it is in memory.
  z_stream z{};
  gz_header header{};
  uint64_t in = 0;
  std::vector<unsigned char> out = std::vector<unsigned char>(kChunk);
  bool started = false;

  bool open(std::FILE* f) {
    file = f;
    // Adding 16 to the window bits makes zlib write a gzip wrapper in place of a zlib one.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    started = true;
    header.os = 255;
    return deflateSetHeader(&z, &header) == Z_OK;
  }
  // Runs deflate until it leaves room in the output buffer: the input is then used up and the
  // caller may reuse its bytes. With Z_FINISH the loop goes on to Z_STREAM_END. Z_BUF_ERROR is no
  // failure here, as zlib returns it when a call had nothing left to do.
  bool pump(int flush) {
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;
      size_t have = out.size() - z.avail_out;
      if (have && std::fwrite(out.data(), 1, have, file) != have) return false;
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  }
  bool write(const void* data, size_t size) {
    in += size;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    return pump(Z_NO_FLUSH);
  }
  bool finish() { return pump(Z_FINISH); }
  ~GzipWriter() {
    if (started) deflateEnd(&z);
  }
};

// Fills the field with zeros and then writes digits from the right: 0644 in a field of 8 becomes
// 0000644 and a zero byte. A field of 12 has 11 digits and so holds values below 8 GiB.
void octal(char* field, size_t width, uint64_t value) {
  // width - 1 digits and a terminating zero byte.
  std::memset(field, '0', width - 1);
  field[width - 1] = '\0';
  for (size_t i = width - 1; i-- > 0 && value;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

// Splits a name into ustar's prefix and name fields; false when it fits neither.
bool splitUstarName(const std::string& name, std::string& prefix, std::string& rest) {
  if (name.size() <= kNameField) {
    prefix.clear();
    rest = name;
    return true;
  }
  // Takes the first slash at which both parts fit. A name of 120 characters with slashes at 10 and
  // 30 is split at 30, as 109 characters follow the first and 89 the second. A slash at the very
  // end is passed over, since it would leave the name field empty.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (slash <= kPrefixField && name.size() - slash - 1 <= kNameField && slash + 1 < name.size()) {
      prefix = name.substr(0, slash);
      rest = name.substr(slash + 1);
      return true;
    }
  }
  return false;
}

// The name must already have passed splitUstarName with the same trailing slash, as arrange sees
// to, because the result is not looked at here. Owner, group and time are 0, so equal names, kinds
// and sizes give equal headers.
std::string ustarHeader(const std::string& name, bool directory, uint64_t size) {
  std::string block(kTarBlock, '\0');
  std::string prefix, rest;
  splitUstarName(directory ? name + "/" : name, prefix, rest);
  std::memcpy(&block[0], rest.data(), rest.size());
  octal(&block[100], 8, directory ? 0755 : 0644);
  octal(&block[108], 8, 0);
  octal(&block[116], 8, 0);
  octal(&block[124], 12, directory ? 0 : size);
  octal(&block[136], 12, 0);
  block[156] = directory ? '5' : '0';
  // The literal is in two pieces because \000 in one piece would be read as a single octal escape,
  // losing the version digits.
  std::memcpy(&block[257], "ustar\0" "00", 8);
  std::memcpy(&block[345], prefix.data(), prefix.size());
  // The checksum counts its own field as eight spaces, so they go in before the loop. The sum is
  // at most 512 times 255, which is 130560 or octal 377000, so six digits suffice.
  std::memset(&block[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  octal(&block[148], 7, sum);
  block[155] = ' ';
  return block;
}

// For each file callers send header, then exactly the announced number of bytes through data, then
// pad; a folder is a header alone. end comes once, after the last entry.
struct TarWriter {
  GzipWriter gz;
  std::string error;
  bool header(const std::string& name, bool directory, uint64_t size) {
    std::string block = ustarHeader(name, directory, size);
    return gz.write(block.data(), block.size());
  }
  bool data(const char* bytes, size_t size) { return gz.write(bytes, size); }
  bool pad(uint64_t size) {
    static const char zeros[kTarBlock] = {};
    // With blocks of 512 bytes, a file of 1000 leaves a rest of 488 and gets 24 zero bytes; an
    // exact multiple gets none.
    size_t rest = size % kTarBlock;
    return rest == 0 || gz.write(zeros, kTarBlock - rest);
  }
  bool end() {
    static const char zeros[2 * kTarBlock] = {};
    return gz.write(zeros, sizeof zeros) && gz.finish();
  }
};

// ---------------------------------------------------------------- reading the inputs

bool collectFolder(const std::string& input, Collected& c) {
  std::error_code ec;
  fs::path root = toPath(input);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status looks at the link itself, not at its target, so a link is seen and refused
    // here.
    fs::file_status status = it->symlink_status(ec);
    std::string name = it->path().lexically_relative(root).generic_u8string();
    if (fs::is_symlink(status) || (!fs::is_directory(status) && !fs::is_regular_file(status))) {
      c.problem = quoteText(name) + " is a link or a special file; the launcher takes regular files and folders only";
      return false;
    }
    Item item;
    item.name = name;
    item.directory = fs::is_directory(status);
    item.sourcePath = it->path().u8string();
    if (!item.directory) item.size = fs::file_size(it->path(), ec);
    c.items.push_back(item);
  }
  if (ec) {
    c.problem = "cannot read the folder (" + ec.message() + ")";
    return false;
  }
  // Directory order is unspecified, so sorting makes the output independent of the file system. It
  // also puts a folder before its contents, as jdk sorts before jdk/bin.
  std::sort(c.items.begin(), c.items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  for (const Item& item : c.items) {
    if (item.directory || !isJavaExeName(foldFileName(item.name))) continue;
    FileHandle f(openFile(item.sourcePath, "rb"));
    std::string head(kHeadBytes, '\0');
    head.resize(f ? std::fread(&head[0], 1, head.size(), f.get()) : 0);
    c.heads[foldFileName(item.name)] = head;
  }
  return true;
}

bool collectZip(std::FILE* file, int64_t size, std::vector<ZipEntry>& entries, Collected& c) {
  if (!readZipDirectory(file, size, entries, c.problem)) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    if (e.symbolicLink) {
      c.problem = "entry " + quoteText(e.name) + " is a link; the launcher takes regular files and folders only";
      return false;
    }
    Item item;
    item.name = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    item.directory = e.directory;
    item.size = e.size;
    item.zipIndex = i;
    c.items.push_back(item);
    if (!e.directory && isJavaExeName(foldFileName(item.name))) {
      std::string head;
      if (!readZipEntry(file, e, [&](const char* bytes, size_t n) {
            if (head.size() < kHeadBytes) head.append(bytes, std::min(n, kHeadBytes - head.size()));
            return true;
          }, c.problem))
        return false;
      c.heads[foldFileName(item.name)] = head;
    }
  }
  // In name order, as a folder is written, whatever order the archiver chose.
  std::sort(c.items.begin(), c.items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return true;
}

// The launcher's own tar reader walks a .tar.gz; `onFile` gets each regular
// file with the stream positioned at its data and must consume it.
struct TarWalk {
  std::function<void(const std::string&)> onDirectory;
  std::function<bool(const std::string&, const TarStream&, uint64_t)> onFile;
  std::string firstError;
};

std::string slashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// gzopen by UTF-8 path (the wide form on Windows).
gzFile openGzip(const std::string& path) {
#ifdef _WIN32
  std::u16string wide;
  std::string ignored;
  utf8ToUtf16(path, wide, ignored);
  return gzopen_w(reinterpret_cast<const wchar_t*>(wide.c_str()), "rb");
#else
  return gzopen(path.c_str(), "rb");
#endif
}

bool walkTarGz(const std::string& path, TarWalk& walk) {
  gzFile gz = openGzip(path);
  if (!gz) {
    walk.firstError = "cannot open (" + errorText(errno) + ")";
    return false;
  }
  TarSink sink;
  sink.context = &walk;
  sink.log = [](void* context, bool error, const std::string& line) {
    TarWalk& w = *static_cast<TarWalk*>(context);
    if (error && w.firstError.empty()) w.firstError = line;
    // The reader passes over links and devices with a mere notice. That would leave a gap in the
    // runtime, so the notice is recorded and the check after the walk turns success into failure.
    if (!error && line.rfind("skipping", 0) == 0 && w.firstError.empty())
      w.firstError = line + ": the launcher takes regular files and folders only";
  };
  sink.makeDirectory = [](void* context, const std::string& name) {
    static_cast<TarWalk*>(context)->onDirectory(slashes(name));
  };
  sink.extractFile = [](void* context, const TarStream& stream, const TarEntry& entry) {
    return static_cast<TarWalk*>(context)->onFile(slashes(entry.name), stream, entry.size);
  };
  bool ok = untarStream(gzipTarStream(gz), sink);
  gzclose(gz);
  if (ok && !walk.firstError.empty()) ok = false;  // a skipped link or device
  if (!ok && walk.firstError.empty()) walk.firstError = "not a tar archive the launcher can read";
  return ok;
}

// The function object travels as the context pointer, which is why its const is cast away and put
// back in `call`. Success needs both the full count and no reported problem.
bool consume(const TarStream& stream, uint64_t size, const std::function<bool(const char*, size_t)>& take) {
  TarCopyProblem problem = TarCopyProblem::None;
  auto call = [](void* context, const char* data, size_t n) {
    return (*static_cast<const std::function<bool(const char*, size_t)>*>(context))(data, n);
  };
  uint64_t got = copyTarData(stream, size, const_cast<std::function<bool(const char*, size_t)>*>(&take), call, problem);
  return got == size && problem == TarCopyProblem::None;
}

// The items stay in archive order here, unlike those of the other two inputs, because the second
// pass follows the stream in that order anyway.
bool collectTarGz(const std::string& path, Collected& c) {
  TarWalk walk;
  walk.onDirectory = [&](const std::string& name) {
    Item item;
    item.name = name;
    item.directory = true;
    c.items.push_back(item);
  };
  walk.onFile = [&](const std::string& name, const TarStream& stream, uint64_t size) {
    Item item;
    item.name = name;
    item.size = size;
    c.items.push_back(item);
    std::string head;
    bool keep = isJavaExeName(foldFileName(name));
    bool ok = consume(stream, size, [&](const char* bytes, size_t n) {
      if (keep && head.size() < kHeadBytes) head.append(bytes, std::min(n, kHeadBytes - head.size()));
      return true;
    });
    if (keep) c.heads[foldFileName(name)] = head;
    return ok;
  };
  if (!walkTarGz(path, walk)) {
    c.problem = walk.firstError;
    return false;
  }
  return true;
}

// 32 or 64 from a PE image's machine field; 0 when it is none of the two.
int peBitness(const std::string& head) {
  uint16_t machine = 0;
  if (!readPeMachine(reinterpret_cast<const uint8_t*>(head.data()), head.size(), machine)) return 0;
  return machineBitness(machine);
}

// Takes one top folder away when the runtime's files are below it, and checks
// the names, the executable and the JVM library.
bool arrange(Collected& c, int stubBitness, RuntimeArchive& result, std::string& problem) {
  auto has = [&](const std::string& folded) {
    return std::any_of(c.items.begin(), c.items.end(), [&](const Item& i) { return !i.directory && foldFileName(i.name) == folded; });
  };
  std::string prefix;
  if (!has("bin/java.exe")) {
    std::set<std::string> tops;
    // A name without a slash counts as a top of its own, so a file lying beside the one folder
    // gives two tops and nothing is stripped.
    for (const Item& i : c.items) tops.insert(i.name.substr(0, i.name.find('/')));
    if (tops.size() == 1 && has(foldFileName(*tops.begin()) + "/bin/java.exe")) prefix = *tops.begin() + "/";
  }
  if (!prefix.empty()) {
    result.topFolder = prefix.substr(0, prefix.size() - 1);
    std::vector<Item> kept;
    for (Item& i : c.items) {
      // With the prefix jdk/ the entry jdk is shorter than the prefix and is dropped, while
      // jdk/bin becomes bin. Every item lies under the prefix, as there was a single top.
      if (i.name.size() <= prefix.size()) continue;  // the top folder itself
      i.name.erase(0, prefix.size());
      kept.push_back(i);
    }
    c.items.swap(kept);
  }
  if (!has("bin/java.exe")) {
    std::set<std::string> tops;
    for (const Item& i : c.items) tops.insert(i.name.substr(0, i.name.find('/')));
    std::string found;
    for (const std::string& t : tops) found += (found.empty() ? "" : ", ") + t;
    problem = "no bin\\java.exe at its top or below one top folder (found: " + (found.empty() ? "nothing" : found) + ")";
    return false;
  }
  std::set<std::string> folded;
  bool jvm = false;
  for (const Item& i : c.items) {
    std::string path;
    if (tarEntryPath(i.name, path) != TarNameProblem::None) {
      problem = quoteText(i.name) + " is a name the launcher's archive reader refuses";
      return false;
    }
    std::string f = foldFileName(i.name);
    // Windows file names normally ignore case, so two such entries would end up as one file; an
    // exact repeat is caught as well.
    if (!folded.insert(f).second) {
      problem = quoteText(i.name) + " differs from another name only in letter case";
      return false;
    }
    // Tried with the slash a folder gets in its header, so that ustarHeader can rely on the split.
    std::string prefixField, rest;
    if (!splitUstarName(i.directory ? i.name + "/" : i.name, prefixField, rest)) {
      problem = quoteText(i.name) + " is too long for the archive (ustar takes 255 characters)";
      return false;
    }
    if (!i.directory && f.rfind("bin/", 0) == 0 && endsWith(f, "/jvm.dll") && std::count(f.begin(), f.end(), '/') == 2)
      jvm = true;
    if (!i.directory) ++result.files;
  }
  if (!jvm) {
    problem = "no bin\\<type>\\jvm.dll (such as bin\\server\\jvm.dll) beside bin\\java.exe";
    return false;
  }
  // The heads were stored under the names from before the stripping, so the prefix goes back on
  // for the lookup.
  auto head = c.heads.find(foldFileName(prefix + "bin/java.exe"));
  result.bitness = head == c.heads.end() ? 0 : peBitness(head->second);
  if (result.bitness == 0) {
    problem = "bin\\java.exe is no x86 or x86-64 Windows program";
    return false;
  }
  // A stub bitness of 0 switches the comparison off.
  if (stubBitness != 0 && result.bitness != stubBitness) {
    problem = "bin\\java.exe is a " + std::to_string(result.bitness) + "-bit program, the stub a " +
              std::to_string(stubBitness) + "-bit one: its JVM can never be loaded (use the " +
              std::to_string(result.bitness) + "-bit stub, or a " + std::to_string(stubBitness) + "-bit runtime)";
    return false;
  }
  return true;
}

}  // namespace

bool isRuntimeInput(const std::string& path) { return inputKind(path) != InputKind::Unknown; }

bool writeRuntimeArchive(const std::string& input, const std::string& outPath, int stubBitness,
                         RuntimeArchive& result, std::string& error) {
  result = RuntimeArchive();
  auto fail = [&](const std::string& why) {
    error = input + ": " + why;
    return false;
  };
  InputKind kind = inputKind(input);
  if (kind == InputKind::Unknown) return fail("a runtime is a folder, a .zip or a .tar.gz archive");
  Collected c;
  FileHandle zip;
  std::vector<ZipEntry> zipEntries;
  if (kind == InputKind::Folder && !collectFolder(input, c)) return fail(c.problem);
  if (kind == InputKind::Zip) {
    int64_t size = 0;
    if (!openInputFile(input, zip, size, error)) return false;
    if (!collectZip(zip.get(), size, zipEntries, c)) return fail(c.problem);
  }
  if (kind == InputKind::TarGz && !collectTarGz(input, c)) return fail(c.problem);
  std::string problem;
  // Names and bitness are settled before the output is opened, so an input refused here leaves a
  // file already at outPath alone.
  if (!arrange(c, stubBitness, result, problem)) return fail(problem);

  FileHandle out(openFile(outPath, "wb"));
  if (!out) {
    error = outPath + ": cannot create (" + errorText(errno) + ")";
    return false;
  }
  TarWriter tar;
  if (!tar.gz.open(out.get())) return fail("zlib: deflateInit2 failed");
  bool ok = true;
  std::string readProblem;
  auto copyTo = [&](const char* bytes, size_t n) { return tar.data(bytes, n); };
  if (kind == InputKind::TarGz) {
    // A second walk in archive order, written as it comes.
    std::string prefix = result.topFolder.empty() ? "" : result.topFolder + "/";
    // With the prefix jdk/ this maps jdk/bin/java.exe to bin/java.exe and turns the entry jdk
    // away. Without a prefix, names pass unchanged.
    auto strip = [&](const std::string& name, std::string& kept) {
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
      kept = name.substr(prefix.size());
      return true;
    };
    TarWalk walk;
    walk.onDirectory = [&](const std::string& name) {
      std::string kept;
      if (strip(name, kept)) ok = ok && tar.header(kept, true, 0);
    };
    walk.onFile = [&](const std::string& name, const TarStream& stream, uint64_t size) {
      std::string kept;
      // An entry that is left out still has to be read past to reach the next header.
      if (!strip(name, kept)) return consume(stream, size, [](const char*, size_t) { return true; });
      ok = ok && tar.header(kept, false, size) && consume(stream, size, copyTo) && tar.pad(size);
      return ok;
    };
    if (!walkTarGz(input, walk)) readProblem = walk.firstError;
  } else {
    std::vector<char> buffer(kChunk);
    for (const Item& item : c.items) {
      if (!ok || !readProblem.empty()) break;
      ok = tar.header(item.name, item.directory, item.size);
      if (item.directory || !ok) continue;
      if (kind == InputKind::Folder) {
        FileHandle in(openFile(item.sourcePath, "rb"));
        // The header has already promised item.size bytes. A file that grew meanwhile is cut at
        // that size; one that shrank is an error, since a short entry would shift the headers
        // after it.
        uint64_t left = item.size;
        while (ok && in && left > 0) {
          size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
          size_t got = std::fread(buffer.data(), 1, want, in.get());
          if (got != want) break;
          ok = tar.data(buffer.data(), got);
          left -= got;
        }
        if (!in || left > 0) readProblem = quoteText(item.name) + ": cannot read, or changed while being read";
      } else if (!readZipEntry(zip.get(), zipEntries[item.zipIndex], copyTo, readProblem) && readProblem.empty()) {
        // A failure without a reason is taken to mean that copyTo refused the bytes, so it is
        // reported as a write error.
        ok = false;
      }
      ok = ok && tar.pad(item.size);
    }
  }
  if (!readProblem.empty()) {
    // The file is closed first, because Windows refuses to delete one that is held open without
    // delete sharing.
    out.reset();
    removeFile(outPath);
    return fail(readProblem);
  }
  ok = ok && tar.end();
  result.tarSize = tar.gz.in;
  if (ok) {
    // Closing writes out what stdio still buffers, so a full disk may show only here. release
    // gives up the handle first, so it is not closed a second time.
    ok = std::fclose(out.release()) == 0;
  }
  if (!ok) {
    out.reset();
    removeFile(outPath);
    error = outPath + ": cannot write (" + errorText(errno) + ")";
    return false;
  }
  FileHandle written;
  int64_t size = 0;
  if (openInputFile(outPath, written, size, error)) result.archiveSize = static_cast<uint64_t>(size);
  // The limit concerns the uncompressed stream, whose length is known only once the archive is
  // written.
  if (result.tarSize > kTarStreamLimit) {
    removeFile(outPath);
    return fail("the runtime's tar stream would be " + std::to_string(result.tarSize) +
                " bytes; the launcher reads at most " + std::to_string(kTarStreamLimit));
  }
  return true;
}

// Finds out where java.exe lies in a .tar.gz by walking it as the converter does. `tarSize` is
// left as it was unless bin/java.exe is at the top.
TarGzLayout tarGzLayout(const std::string& path, uint64_t& tarSize) {
  Collected c;
  if (inputKind(path) != InputKind::TarGz || !collectTarGz(path, c)) return TarGzLayout::Other;
  auto has = [&](const std::string& folded) {
    return std::any_of(c.items.begin(), c.items.end(), [&](const Item& i) { return !i.directory && foldFileName(i.name) == folded; });
  };
  if (!has("bin/java.exe")) {
    std::set<std::string> tops;
    for (const Item& i : c.items) tops.insert(i.name.substr(0, i.name.find('/')));
    return tops.size() == 1 && has(foldFileName(*tops.begin()) + "/bin/java.exe") ? TarGzLayout::BelowTopFolder
                                                                                  : TarGzLayout::Other;
  }
  gzFile gz = openGzip(path);
  if (!gz) return TarGzLayout::Other;
  std::vector<char> buffer(kChunk);
  uint64_t total = 0;
  int n;
  while ((n = gzread(gz, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += static_cast<uint64_t>(n);
  gzclose(gz);
  tarSize = total;
  // gzread gives 0 at the end of the data and a negative number on an error, so a count that broke
  // off with an error does not yield AtTop.
  return n == 0 ? TarGzLayout::AtTop : TarGzLayout::Other;
}

// For a folder or a zip the kind alone answers, while a .tar.gz is walked to decide. Layout Other
// gives false too, so false does not mean that the archive holds a runtime.
bool needsConversion(const std::string& path) {
  InputKind kind = inputKind(path);
  uint64_t ignored = 0;
  return kind == InputKind::Folder || kind == InputKind::Zip ||
         (kind == InputKind::TarGz && tarGzLayout(path, ignored) == TarGzLayout::BelowTopFolder);
}
