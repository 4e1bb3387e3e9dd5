// The launcher's gzip stream against zlib's own gzip functions (gzopen "rb",
// gzread, gzseek SEEK_CUR, gztell, gzeof), which the runtime archive was read
// with before: the same data, positions and ends for every file, and a
// failure wherever zlib fails.
#include "runtime/gzip_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

std::string deflateRaw(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// One gzip member; `flags` adds the optional header fields (FHCRC 2, FEXTRA 4,
// FNAME 8, FCOMMENT 16), `header` replaces the method and flag bytes when given.
std::string member(const std::string& data, int flags = 0, const char* header = nullptr) {
  std::string h = "\x1f\x8b";
  h += header ? std::string(header, 2) : std::string{'\x08', static_cast<char>(flags)};
  h += std::string("\x01\x02\x03\x04\x00\x03", 6);
  if (flags & 4) h += std::string("\x05\x00" "extra", 7);
  if (flags & 8) h += std::string("jre.tar", 8);
  if (flags & 16) h += std::string("a comment", 10);
  if (flags & 2) h += le32(crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size()))).substr(0, 2);
  return h + deflateRaw(data) + le32(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))) +
         le32(static_cast<uint32_t>(data.size()));
}

std::string sample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  // Compressible text with random stretches: long matches and literal runs.
  for (size_t i = 0; i < size; ++i) s[i] = (i / 700) % 3 == 0 ? static_cast<char>(rng()) : "tar header "[i % 11];
  return s;
}

struct Step {
  bool skip;
  unsigned count;
};

// What a run of steps gave: the bytes read, and per step its result, position and end flag.
struct Trace {
  std::string data;
  std::vector<int64_t> events;
  bool failed = false;
};

// zlib's side, read as the tar reader read it: a short read that zlib calls
// "unexpected end of file" is a failure.
Trace viaZlib(const std::string& path, const std::vector<Step>& steps) {
  Trace t;
  gzFile gz = gzopen(path.c_str(), "rb");
  for (int round = 0; round < 400 && !t.failed; ++round) {
    for (const Step& step : steps) {
      int64_t result;
      if (step.skip) {
        result = gzseek(gz, static_cast<z_off_t>(step.count), SEEK_CUR);
      } else {
        std::string buffer(step.count, '\0');
        int n = gzread(gz, &buffer[0], step.count);
        int code = Z_OK;
        gzerror(gz, &code);
        if (n >= 0 && static_cast<unsigned>(n) < step.count && code == Z_BUF_ERROR) n = -1;
        if (n > 0) t.data.append(buffer, 0, static_cast<size_t>(n));
        result = n;
      }
      if (result < 0) {
        t.failed = true;
        break;
      }
      t.events.insert(t.events.end(), {result, static_cast<int64_t>(gztell(gz)), gzeof(gz) != 0});
    }
  }
  gzclose(gz);
  return t;
}

Trace viaStream(const std::string& path, const std::vector<Step>& steps) {
  Trace t;
  GzipStream s;
  EXPECT_TRUE(gzipStreamOpen(s, path.c_str()));
  for (int round = 0; round < 400 && !t.failed; ++round) {
    for (const Step& step : steps) {
      int64_t result;
      if (step.skip) {
        result = gzipStreamSkip(s, step.count);
      } else {
        std::string buffer(step.count, '\0');
        int n = gzipStreamRead(s, &buffer[0], step.count);
        if (n > 0) t.data.append(buffer, 0, static_cast<size_t>(n));
        result = n;
      }
      if (result < 0) {
        t.failed = true;
        break;
      }
      t.events.insert(t.events.end(), {result, gzipStreamTell(s), gzipStreamEof(s)});
    }
  }
  gzipStreamClose(s);
  return t;
}

const std::vector<std::vector<Step>> kScripts = {
    {{false, 512}},
    {{false, 500}, {true, 12}, {false, 32768}, {true, 70000}, {false, 7}},
    {{false, 1}, {false, 65536 * 2}},
};

TEST(GzipStream, ReadsEveryFileAsZlibDoes) {
  const std::string a = sample(150000, 1), b = sample(3000, 2);
  // A file without the magic: zlib copies it with the file's own seek, so its
  // position runs on past the end of the data and its end flag comes a read
  // sooner; the stream here keeps its gzip rules (a skip stops where the data
  // ends), so only the bytes are compared.
  struct {
    const char* what;
    std::string bytes;
    bool sameEvents;
  } cases[] = {
      {"one member", member(a), true},
      {"two members", member(a) + member(b), true},
      {"an empty member", member(""), true},
      {"trailing bytes after the member", member(b) + "not gzip", true},
      {"every optional header field", member(b, 2 | 4 | 8 | 16), true},
      {"no gzip magic: read as it is", a, false},
      {"an empty file", "", true},
      {"one byte", "\x1f", false},
  };
  ScratchDir dir;
  const std::string path = dir / "data.gz";
  for (const auto& c : cases) {
    writeFile(path, c.bytes);
    for (size_t i = 0; i < kScripts.size(); ++i) {
      SCOPED_TRACE(std::string(c.what) + ", script " + std::to_string(i));
      Trace expected = viaZlib(path, kScripts[i]);
      Trace got = viaStream(path, kScripts[i]);
      EXPECT_FALSE(expected.failed);
      EXPECT_FALSE(got.failed);
      EXPECT_TRUE(got.data == expected.data) << got.data.size() << " bytes instead of " << expected.data.size();
      if (c.sameEvents) EXPECT_EQ(got.events, expected.events);
    }
  }
}

// A damaged or cut-short file fails where zlib fails, after nothing but the
// true data (zlib reads ahead and may stop sooner).
TEST(GzipStream, FailsWhereZlibFails) {
  const std::string a = sample(40000, 3), whole = member(a);
  std::string badCrc = whole, badLength = whole, badHeaderCrc = member(a, 2);
  badCrc[badCrc.size() - 8] ^= 1;
  badLength[badLength.size() - 1] ^= 1;
  badHeaderCrc[10] ^= 1;
  struct {
    std::string what;
    std::string bytes;
  } cases[] = {
      {"a wrong CRC", badCrc},
      {"a wrong length", badLength},
      {"a wrong header CRC", badHeaderCrc},
      {"reserved flags", member(a, 0, "\x08\x20")},
      {"not deflate", member(a, 0, "\x07\x00")},
      {"damaged data", whole.substr(0, 200) + std::string(50, '\xff') + whole.substr(250)},
      {"a broken second member", whole + whole.substr(0, 30)},
  };
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& c : cases) all.emplace_back(c.what, c.bytes);
  for (size_t cut = 2; cut < whole.size(); cut += whole.size() / 37 + 1)
    all.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  ScratchDir dir;
  const std::string path = dir / "data.gz";
  for (const auto& [what, bytes] : all) {
    writeFile(path, bytes);
    for (size_t i = 0; i < kScripts.size(); ++i) {
      SCOPED_TRACE(what + ", script " + std::to_string(i));
      Trace expected = viaZlib(path, kScripts[i]);
      Trace got = viaStream(path, kScripts[i]);
      EXPECT_TRUE(expected.failed);
      EXPECT_TRUE(got.failed);
      // Without skips, what came before the failure is the data's beginning.
      if (i != 1) EXPECT_TRUE(got.data == a.substr(0, got.data.size()));
    }
  }
}

// The tar reader's source: reads, skips, position and end through the stream.
TEST(GzipStream, ServesTheTarReader) {
  ScratchDir dir;
  const std::string path = dir / "data.gz";
  writeFile(path, member(sample(5000, 4)));
  GzipStream s;
  ASSERT_TRUE(gzipStreamOpen(s, path.c_str()));
  TarStream t = gzipStreamTar(s);
  char buffer[100];
  EXPECT_EQ(t.read(t.source, buffer, sizeof buffer), 100);
  EXPECT_EQ(t.skip(t.source, 4000), 4100);
  EXPECT_EQ(t.tell(t.source), 4100);
  EXPECT_FALSE(t.atEnd(t.source));
  EXPECT_EQ(t.read(t.source, buffer, sizeof buffer), 100);
  EXPECT_EQ(t.skip(t.source, 2000), 6200);
  EXPECT_EQ(t.read(t.source, buffer, sizeof buffer), 0);
  EXPECT_EQ(t.tell(t.source), 5000);
  EXPECT_TRUE(t.atEnd(t.source));
  gzipStreamClose(s);
  EXPECT_FALSE(gzipStreamOpen(s, (dir / "no such file.gz").c_str()));
}

// A ustar header: name, size, type; the checksum filled in.
std::string tarHeader(const std::string& name, size_t size, char type) {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  char field[13];
  std::snprintf(field, sizeof field, "%011zo", size);
  block.replace(124, 11, field);
  block[156] = type;
  block.replace(257, 8, std::string("ustar\0" "00", 8));
  block.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum);
  block.replace(148, 7, std::string(field, 6) + '\0');
  return block;
}

struct Lines {
  std::string all;
};

void logLine(void* context, bool error, const std::string& line) {
  static_cast<Lines*>(context)->all += (error ? "E " : "I ") + line + "\n";
}
void noDirectory(void*, const std::string&) {}
bool dropFile(void*, const TarStream& stream, const TarEntry& entry) {
  TarCopyProblem problem = TarCopyProblem::None;
  return copyTarData(stream, entry.size, nullptr, [](void*, const char*, size_t) { return true; }, problem) ==
         entry.size;
}

// An archive that ends inside a skipped entry's data is cut short, whether it
// is compressed or not: zlib's copy of a file without the gzip magic counted a
// skip past the end as done, so that such a plain tar passed as complete.
TEST(GzipStream, AnArchiveCutInsideASkippedEntryIsCutShort) {
  std::string tar = tarHeader("a.txt", 1, '0') + "a" + std::string(511, '\0') + tarHeader("link", 5000, '1') +
                    std::string(3000, 'l');
  ScratchDir dir;
  const std::string path = dir / "archive";
  for (const std::string& bytes : {tar, member(tar)}) {
    writeFile(path, bytes);
    GzipStream s;
    ASSERT_TRUE(gzipStreamOpen(s, path.c_str()));
    Lines lines;
    TarSink sink{&lines, logLine, noDirectory, dropFile};
    EXPECT_FALSE(untarStream(gzipStreamTar(s), sink)) << lines.all;
    EXPECT_NE(lines.all.find("E unexpected eof"), std::string::npos) << lines.all;
    gzipStreamClose(s);
  }
}

}  // namespace
