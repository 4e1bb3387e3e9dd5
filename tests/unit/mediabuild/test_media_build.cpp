// The built mediabuild program, run as a subprocess against real files.
#include "media/config_table.h"
#include "media/crc32.h"
#include "media/payload_format.h"
#include "pe_fixture.h"
#include "tests/support/test_files.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>

using nlohmann::json;

namespace {

// Feeds the payload readers from a string, beginning at a chosen offset. It keeps a reference, so
// the string must outlive it, and the start must not lie past the end or the unsigned subtractions
// wrap.
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::string& bytes, size_t at) : bytes_(bytes), at_(at) {}
  bool read(void* buffer, uint32_t count, uint32_t& got, uint32_t& lastError) override {
    // The end of the data shows as a short count, not as a failure: with 10 bytes left, a request
    // for 20 sets got to 10 and still returns true.
    got = static_cast<uint32_t>(std::min<size_t>(count, bytes_.size() - at_));
    std::memcpy(buffer, bytes_.data() + at_, got);
    at_ += got;
    lastError = 0;
    return true;
  }
  uint64_t remaining() const override { return bytes_.size() - at_; }
  // After the readers have run, this is the offset of the first byte they did not consume.
  size_t at() const { return at_; }

 private:
  const std::string& bytes_;
  size_t at_;
};

// Goes from the highest byte down, so 2D 4E 00 00 gives 0x4E2D. The cast matters where char is
// signed: 0xE9 would otherwise extend to 0xFFFFFFE9 and set the upper bits.
uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint64_t le64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// XOR with one byte undoes itself, so the same helper makes the expected scrambled bytes and turns
// stored content back into the source.
std::string scrambled(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(c ^ payload::kScrambleByte);
  return bytes;
}

// The i / 251 term keeps the data from repeating every 256 bytes. Across 64 KiB it grows by 261 or
// 262, which is 5 or 6 modulo 256, so a chunk written twice or out of order differs in each byte.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Runs to the end of the string, as the stored CRC does: it covers everything behind the header,
// Java data included.
uint32_t crcOf(const std::string& b, size_t from) {
  return crcFinal(crcUpdate(crcInit(), b.data() + from, b.size() - from));
}

// Each test gets its own scratch folder with a stub that ends exactly at its last section, so the
// payload of a build from it starts at peImageEnd(PeFixture()).
class MediaBuild : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir / "stub.exe", makePeImage(PeFixture())); }

  // Writes the configuration into the scratch folder, where the relative source paths in it are
  // looked up. The extra arguments come last, so they can add options or replace the ones given
  // here.
  ToolRun build(const std::string& config, const std::vector<std::string>& extra = {}) {
    writeFile(dir / "cfg.json", config);
    std::vector<std::string> args = {"build", "--stub", dir / "stub.exe", "--config", dir / "cfg.json",
                                     "--out", dir / "out.exe"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runTool(args);
  }

  // A failed run is recorded but does not stop here; output that is no JSON then makes json::parse
  // throw, which fails the test.
  json inspectJson(const std::string& media, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"inspect", media, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out);
  }

  ScratchDir dir;
};

// Builds with nearly every kind of configuration entry at once, then compares what inspect reports
// with the inputs and with the raw bytes of the output.
TEST_F(MediaBuild, RoundTripThroughInspect) {
  // 204817 bytes: three full chunks of 65536 and a rest of 8209.
  std::string big = pattern(200 * 1024 + 17);  // several 64 KiB chunks and a partial one
  writeFile(dir / "build/app.jar", big);
  writeFile(dir / "plain.txt", "plain text\n");
  writeFile(dir / "empty.dat", "");
  writeFile(dir / "extra.bin", "JAVA-SIDE-DATA");
  ToolRun run = build(R"({
    "default_texts": false,
    "settings": {"main_class": "com.example.Main", "min_version": "1.8", "launcher_type": 1,
                 "direct_mode": true, "jre_tar_size": 123456, "error_caption": "Gr\u00f6\u00dfe",
                 "class_path": [{"jar": "lib\\app.jar"}]},
    "keys": {"4711": "raw narrow value", "4712": 5},
    "texts": {"caption": "Gr\u00f6\u00dfe", "20016": "\u65e5\u672c\u8a9e \ud83d\ude00", "30001": "any"},
    "languages": [{"prefix": "de", "texts": {"caption": "Einrichtung", "corrupted": "Besch\u00e4digt"}},
                  {"prefix": "ja_JP", "texts": {"20013": "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"}}],
    "files": [{"name": "lib\\app.jar", "source": "build/app.jar"}, "plain.txt", "empty.dat"],
    "java_data": "extra.bin"
  })");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // the stub has nothing after its last section
  EXPECT_NE(run.out.find("wrote "), std::string::npos);

  json info = inspectJson(dir / "out.exe");
  std::string media = readFile(dir / "out.exe");
  // Computed from the fixture and not taken from the tool, so a wrong payload start cannot confirm
  // itself.
  uint32_t p = peImageEnd(PeFixture());
  EXPECT_EQ(info["payload_start"], p);
  EXPECT_EQ(info["file_size"], media.size());
  EXPECT_EQ(info["header"]["magic"], payload::kMagic);
  EXPECT_EQ(info["header"]["checksum_flag"], 1);
  EXPECT_EQ(info["header"]["covered_length"], media.size() - p - payload::kHeaderSize);
  EXPECT_EQ(info["header"]["crc"], crcOf(media, p + payload::kHeaderSize));
  EXPECT_EQ(info["crc_matches"], true);

  // Numbers and booleans are stored as text: true becomes "1" under 155 and 5 becomes "5" under
  // 4712. Key 2002 holds the file count, and 2003 joins the names with semicolons, which is why a
  // name may not contain one.
  EXPECT_EQ(info["narrow"], json::parse(R"({
    "107": "1", "121": "A1${RUNDLE_TEMPDIR}\\lib\\app.jar", "122": "com.example.Main", "126": "1.8", "151": "123456", "155": "1",
    "1000": "Gr\u00f6\u00dfe", "2002": "3", "2003": "lib\\app.jar;plain.txt;empty.dat",
    "4711": "raw narrow value", "4712": "5"})"));
  EXPECT_EQ(info["wide"], json::parse(R"({"20013": "Gr\u00f6\u00dfe",
    "20016": "\u65e5\u672c\u8a9e \ud83d\ude00", "30001": "any"})"));
  EXPECT_EQ(info["languages"], json::parse(R"([
    {"prefix": "de", "texts": {"20013": "Einrichtung", "20016": "Besch\u00e4digt"}},
    {"prefix": "ja_JP", "texts": {"20013": "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"}}])"));

  const std::string sources[] = {big, "plain text\n", ""};
  ASSERT_EQ(info["files"].size(), 3u);
  EXPECT_EQ(info["files"][0]["name"], "lib\\app.jar");
  EXPECT_EQ(info["files"][1]["name"], "plain.txt");
  EXPECT_EQ(info["files"][2]["name"], "empty.dat");
  // Each file is an 8-byte size followed by its content, and the reported offset points at the
  // content, so the first one lies 8 bytes behind files_offset.
  size_t expectedOffset = info["files_offset"].get<size_t>() + 8;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const json& f = info["files"][i];
    EXPECT_EQ(f["size"], sources[i].size());
    EXPECT_EQ(f["offset"], expectedOffset);
    EXPECT_EQ(le64(media, f["offset"].get<size_t>() - 8), sources[i].size());
    EXPECT_EQ(scrambled(media.substr(f["offset"].get<size_t>(), sources[i].size())), sources[i]);
    // Steps over this content and the next size field. From files_offset F the contents start at
    // F+8, F+204833 and F+204852; the empty file still has its size field.
    expectedOffset += sources[i].size() + 8;
  }
  size_t unextracted = info["unextracted_offset"];
  // The loop has already added the size field of a fourth file that does not exist, so those 8
  // bytes come off again.
  EXPECT_EQ(unextracted, expectedOffset - 8);
  EXPECT_EQ(info["java_data_length"], 14);
  // Java data is stored unscrambled, with no size in front of it, and reaches to the end of the
  // file.
  EXPECT_EQ(media.substr(unextracted), "JAVA-SIDE-DATA");

  // The text form carries the same facts.
  ToolRun text = runTool({"inspect", dir / "out.exe"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* line : {"payload start: 1536", "crc: matches", "  122 = \"com.example.Main\"",
                           "  20016 = \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\"",
                           "  prefix \"de\": 2 entries", "  \"lib\\app.jar\": size 204817, content at ",
                           "java data length: 14"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

// Reads a tiny output with the payload readers themselves instead of inspect and compares the
// remainder byte for byte. Here the Java data comes from the command line, and direct_mode is
// given as 1 instead of true.
TEST_F(MediaBuild, ByteLevelLayout) {
  writeFile(dir / "b.txt", "abc");
  writeFile(dir / "data.bin", "Z");
  ToolRun run = build(R"({"default_texts": false, "settings": {"main_class": "M", "direct_mode": 1},
                          "texts": {"caption": "\u00e9"},
                          "languages": [{"prefix": "de", "texts": {"20016": "k"}}],
                          "files": [{"name": "a\\b.txt", "source": "b.txt"}]})",
                      {"--java-data", dir / "data.bin"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string stub = readFile(dir / "stub.exe");
  std::string media = readFile(dir / "out.exe");
  size_t p = peImageEnd(PeFixture());
  // Shows that the stub has no bytes behind its last section, so the next check compares all of
  // it.
  ASSERT_EQ(stub.size(), p);
  EXPECT_EQ(media.substr(0, p), stub);

  // The readers share this position and must run in the order header, table entries, language
  // sections; each starts where the one before stopped.
  MemorySource src(media, p);
  PayloadHeader header;
  ConfigTable table;
  ReadError error;
  ASSERT_TRUE(readPayloadHeader(src, header, error));
  EXPECT_EQ(header.checksumFlag, 1);
  EXPECT_EQ(header.coveredLength, static_cast<int64_t>(media.size() - p - 20));
  EXPECT_EQ(header.crc, crcOf(media, p + 20));
  ASSERT_TRUE(readTableEntries(src, table, error));
  ASSERT_TRUE(readLanguageSections(src, table, error));
  using Narrow = std::vector<std::pair<int32_t, std::string>>;
  using Wide = std::vector<std::pair<int32_t, std::u16string>>;
  // Vectors of pairs are compared, so this also fixes the order of the entries: ascending keys,
  // with the generated 2002 and 2003 behind the settings.
  EXPECT_EQ(table.narrow, (Narrow{{122, "M"}, {155, "1"}, {2002, "1"}, {2003, "a\\b.txt"}}));
  EXPECT_EQ(table.wide, (Wide{{20013, u"\u00e9"}}));
  ASSERT_EQ(table.sections.size(), 1u);
  EXPECT_EQ(table.sections[0].prefix, "de");
  EXPECT_EQ(table.sections[0].entries, (Wide{{20016, u"k"}}));

  // Exactly the documented bytes follow the table: size, scrambled content, Java data.
  std::string rest = media.substr(src.at());
  // The length 8 is passed because the literal contains NULs; without it the string would end
  // after \x03.
  std::string expected = std::string("\x03\0\0\0\0\0\0\0", 8) + scrambled("abc") + "Z";
  EXPECT_EQ(rest, expected);
  // The literal 0x9D pins the scramble byte itself: scrambled() uses the shared constant and would
  // follow it if it changed. Index 8 is the first content byte, 0x61 ^ 0x9D = 0xFC.
  EXPECT_EQ(static_cast<uint8_t>(rest[8]), 'a' ^ 0x9D);

  // The wide value is UTF-16LE with a byte count: key 20013, length 2, E9 00.
  std::string wideEntry = std::string("\x2d\x4e\0\0\x02\0\0\0\xE9\0", 10);
  // The search starts at the payload so that equal bytes in the stub cannot satisfy it.
  EXPECT_NE(media.find(wideEntry, p), std::string::npos);
}

// Reads the header fields at their raw offsets: magic at 0, flag at 4, CRC at 8 and the 64-bit
// covered length at 12, 20 bytes in all. The length is written even when the checksum is off.
TEST_F(MediaBuild, ChecksumOffWritesFlagAndCrcZero) {
  ToolRun run = build(R"({"checksum": false, "settings": {"main_class": "M"}})");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string media = readFile(dir / "out.exe");
  size_t p = peImageEnd(PeFixture());
  EXPECT_EQ(le32(media, p), payload::kMagic);
  EXPECT_EQ(le32(media, p + 4), 0u);
  EXPECT_EQ(le32(media, p + 8), 0u);
  EXPECT_EQ(le64(media, p + 12), media.size() - p - 20);
  // Null means that nothing was compared, as opposed to false for a mismatch. For verify, having
  // nothing to compare counts as a failure.
  EXPECT_TRUE(inspectJson(dir / "out.exe")["crc_matches"].is_null());
  ToolRun verify = runTool({"verify", dir / "out.exe"});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("no checksum stored"), std::string::npos) << verify.err;
}

// Flips one bit in each region that the checksum protects, and in the stored CRC itself. CRC-32
// detects every single-bit error, so each case must end in a mismatch.
TEST_F(MediaBuild, VerifyFailsAfterAnyFlippedByte) {
  writeFile(dir / "f.bin", pattern(5000));
  writeFile(dir / "extra.bin", "tail");
  ASSERT_EQ(build(R"({"settings": {"main_class": "M"}, "files": ["f.bin"], "java_data": "extra.bin"})").exitCode, 0);
  ToolRun ok = runTool({"verify", dir / "out.exe"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ok.out.find("matches"), std::string::npos);

  std::string media = readFile(dir / "out.exe");
  size_t p = peImageEnd(PeFixture());
  json info = inspectJson(dir / "out.exe");
  struct Case {
    const char* where;
    // Offset into the whole output. p + 30 is 10 bytes into the table, behind the 20-byte header;
    // the last byte of the file shows that the covered range runs to the very end.
    size_t at;
  } cases[] = {
      {"stored CRC", p + 8},
      {"table", p + 30},
      {"scrambled content", info["files"][0]["offset"].get<size_t>() + 2500},
      {"java data", media.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A fresh copy for each case, so that exactly one bit differs from the good output.
    std::string damaged = media;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x01);
    writeFile(dir / "damaged.exe", damaged);
    ToolRun verify = runTool({"verify", dir / "damaged.exe"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find("CRC mismatch"), std::string::npos) << verify.err;
  }
  // Damaged content leaves the file readable; inspect reports the mismatch.
  std::string damaged = media;
  // Only content changes here; the sizes that lead inspect from one file to the next stay intact.
  damaged[info["files"][0]["offset"].get<size_t>()] ^= 0x01;
  writeFile(dir / "damaged.exe", damaged);
  EXPECT_EQ(inspectJson(dir / "damaged.exe")["crc_matches"], false);

  // Removes three of the four bytes of "tail". The covered length in the header now points past
  // the end, which must be reported as such and not as a CRC mismatch.
  writeFile(dir / "cut.exe", media.substr(0, media.size() - 3));
  ToolRun cut = runTool({"verify", dir / "cut.exe"});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_NE(cut.err.find("ends inside the covered range"), std::string::npos) << cut.err;
}

// Both commands must refuse the same inputs with the same message and print nothing to standard
// output, so a caller never gets half a report.
TEST_F(MediaBuild, VerifyAndInspectRefuseUnreadableInput) {
  writeFile(dir / "text.txt", "not an executable");
  writeFile(dir / "bare.exe", makePeImage(PeFixture()));
  // 4 wrong magic bytes and 16 zeros make up a full 20-byte header, so the magic is what gets
  // refused and not a header cut short.
  std::string media = makePeImage(PeFixture()) + std::string("\x01\x02\x03\x04", 4) + std::string(16, '\0');
  writeFile(dir / "badmagic.exe", media);
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {dir / "missing.exe", "cannot open (No such file or directory)"},
      {dir.path(), "not a regular file"},
      {dir / "text.txt", "not a PE executable"},
      {dir / "bare.exe", "no payload (the file ends at the payload start 1536)"},
      {dir / "badmagic.exe", "no payload (wrong magic at offset 1536)"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"verify", "inspect"}) {
      SCOPED_TRACE(c.file + " " + command);
      ToolRun run = runTool({command, c.file});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

// Whatever follows the last section of the stub is left out and reported, so an earlier output can
// serve as the stub without the file growing from build to build.
TEST_F(MediaBuild, BytesAfterTheLastSectionAreDropped) {
  const std::string config = R"({"settings": {"main_class": "M"}, "files": ["f.txt"]})";
  writeFile(dir / "f.txt", "content");
  ASSERT_EQ(build(config).exitCode, 0);
  std::string reference = readFile(dir / "out.exe");

  PeFixture withSymbols;
  // A COFF symbol record takes 18 bytes and the string table behind the records begins with its
  // own 4-byte size, hence 3 * 18 + 4 = 58 dropped bytes.
  withSymbols.symbolCount = 3;
  std::string previousPayload = reference;
  struct Case {
    const char* what;
    std::string stub;
    size_t dropped;
  } cases[] = {
      {"COFF symbol table", makePeImage(withSymbols), 3 * 18 + 4},
      {"trailing junk", makePeImage(PeFixture()) + "junk!", 5},
      {"previous payload", previousPayload, previousPayload.size() - peImageEnd(PeFixture())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // build() takes its stub from this path, so replacing the file is enough to switch stubs.
    writeFile(dir / "stub.exe", c.stub);
    ToolRun run = build(config);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compares all of standard error: the note is the only output there, and it does not make the
    // build fail.
    EXPECT_EQ(run.err, "mediabuild: note: dropped " + std::to_string(c.dropped) + " bytes after the last section of " +
                           (dir / "stub.exe") + " (an earlier payload or a symbol table)\n");
    std::string media = readFile(dir / "out.exe");
    // Same image and payload as from the clean stub; only the symbol table's
    // pointer in the headers differs.
    ASSERT_EQ(media.size(), reference.size());
    EXPECT_EQ(media.substr(peImageEnd(PeFixture())), reference.substr(peImageEnd(PeFixture())));
    // Compared with this case's own stub, not with the reference, because the header bytes are
    // copied unchanged.
    EXPECT_EQ(media.substr(0, peImageEnd(PeFixture())), c.stub.substr(0, peImageEnd(PeFixture())));
  }
}

// The misspelt setting makes the first build fail, and the earlier output must still be there; the
// second build then replaces it.
TEST_F(MediaBuild, FailedBuildKeepsAnExistingOutput) {
  writeFile(dir / "out.exe", "OLD");
  ToolRun run = build(R"({"settings": {"mian_class": "M"}})");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(readFile(dir / "out.exe"), "OLD");
  ASSERT_EQ(build(R"({"settings": {"main_class": "M"}})").exitCode, 0);
  EXPECT_NE(readFile(dir / "out.exe"), "OLD");
  // The full listing also shows that neither build left a temporary file behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cfg.json", "out.exe", "stub.exe"}));
}

TEST_F(MediaBuild, WriteFailureRemovesTheTemporaryFile) {
  // build() has no parameter for a shell prefix, so this test writes the configuration and spells
  // out the command itself.
  writeFile(dir / "cfg.json", R"({"settings": {"main_class": "M"}})");
  // With SIGXFSZ ignored, writes past the file size limit fail with EFBIG.
  ToolRun run = runTool({"build", "--stub", dir / "stub.exe", "--config", dir / "cfg.json", "--out", dir / "out.exe"},
                        "trap '' XFSZ; ulimit -f 2; ");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find((dir / "out.exe") + ": cannot write (File too large)"), std::string::npos) << run.err;
  // A single newline means a single message: the failed write is not followed by a second
  // complaint from the cleanup.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cfg.json", "stub.exe"}));
}

// One refused build. The extra arguments default to none, so a case whose fault lies in the
// configuration can leave them out.
struct BadInput {
  const char* name;
  std::string config;
  std::string message;  // substring of the one stderr line
  std::vector<std::string> extraArgs = {};
};

// Runs many faulty inputs through the same checks: exit code 1, nothing on standard output, one
// prefixed line on standard error and no output file.
TEST_F(MediaBuild, BadInputsLeaveNoOutput) {
  PeFixture shortStub;
  std::string cut = makePeImage(shortStub);
  // One byte short, so the last section reaches past the end of the file although the headers are
  // complete.
  writeFile(dir / "short.exe", cut.substr(0, cut.size() - 1));
  writeFile(dir / "text.exe", "MZ but nothing else");
  writeFile(dir / "present.txt", "x");
  // A sparse file: its size alone takes the payload past 2 GiB.
  int fd = ::open((dir / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the size without writing data, so the file takes almost no disk space.
  ASSERT_EQ(::ftruncate(fd, 0x7FFFFFFF - 1000), 0);
  ::close(fd);

  const std::string cfg = dir / "cfg.json";
  // Enough to pass the configuration's own checks.
  const std::string minimal = R"({"settings": {"main_class": "a.B"}})";
  // The duplicate case differs only in letter case, so it goes through name folding. A message
  // about a file carries the path joined to the configuration's folder, not the bare name from the
  // configuration.
  const BadInput cases[] = {
      {"missing stub", minimal, (dir / "nostub.exe") + ": cannot open (No such file or directory)",
       {"--stub", dir / "nostub.exe"}},
      {"stub is no PE file", minimal, (dir / "text.exe") + ": not a PE executable", {"--stub", dir / "text.exe"}},
      {"stub shorter than its sections", minimal, (dir / "short.exe") + ": shorter than its sections",
       {"--stub", dir / "short.exe"}},
      {"missing config", "", (dir / "none.json") + ": cannot open", {"--config", dir / "none.json"}},
      {"invalid JSON", "{\"settings\": }", cfg + ": invalid JSON: parse error at line 1"},
      {"unknown setting", R"({"settings": {"mian_class": "x"}})", cfg + ": unknown setting \"mian_class\""},
      {"unknown text", R"({"texts": {"captoin": "x"}})", cfg + ": unknown text \"captoin\""},
      {"wrong value type", R"({"settings": {"launcher_type": "1"}})",
       "setting \"launcher_type\" must be an integer or a boolean"},
      {"reserved key", R"({"keys": {"2003": "a.txt"}})", "key 2003 is reserved"},
      {"duplicate file name", R"({"settings": {"main_class": "a.B"}, "files": ["present.txt", {"name": "PRESENT.TXT", "source": "present.txt"}]})",
       "duplicate file name \"PRESENT.TXT\""},
      {"unsafe file name", R"({"settings": {"main_class": "a.B"}, "files": [{"name": "..\\x.dll", "source": "present.txt"}]})",
       "unsafe file name \"..\\x.dll\""},
      {"unrepresentable text", R"({"settings": {"main_class": "\u65e5"}})", "not representable in code page 1252"},
      {"missing included file", R"({"settings": {"main_class": "a.B"}, "files": ["present.txt", "absent.txt"]})",
       (dir / "absent.txt") + ": cannot open (No such file or directory)"},
      {"missing java data in config", R"({"settings": {"main_class": "a.B"}, "java_data": "absent.bin"})", (dir / "absent.bin") + ": cannot open"},
      {"missing java data argument", minimal, "nothere.bin: cannot open", {"--java-data", dir / "nothere.bin"}},
      {"output folder missing", minimal, (dir / "nodir/out.exe") + ": cannot create (No such file or directory)",
       {"--out", dir / "nodir/out.exe"}},
      {"payload reaching 2 GiB", R"({"settings": {"main_class": "a.B"}, "files": ["huge.bin"]})", "it must stay below 2 GiB"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(cfg, c.config);
    std::vector<std::string> args = {"build", "--stub", dir / "stub.exe", "--config", cfg, "--out", dir / "out.exe"};
    // A later option replaces an earlier one of the same name.
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("mediabuild: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Looks for the prefix and not the exact name, so a temporary file named after the output is
    // caught as well.
    for (const std::string& name : dir.list()) EXPECT_EQ(name.rfind("out.exe", 0), std::string::npos) << name;
  }
}

// Mistakes on the command line end with exit code 2, apart from the 1 used for bad files. The
// files named here need not exist, since the arguments are refused first.
TEST_F(MediaBuild, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"build", "--stub", "s.exe"}, "build needs --stub, --config and --out"},
      {{"build", "--stub"}, "build: --stub needs a value"},
      {{"build", "--bogus", "x"}, "build: unknown argument \"--bogus\""},
      {{"inspect"}, "inspect needs a media file"},
      {{"inspect", "a.exe", "--code-page", "77777"}, "unsupported code page \"77777\""},
      {{"verify"}, "verify needs exactly one media file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_NE(runTool({"--help"}).out.find("mediabuild build --stub"), std::string::npos);
}

// Under code page 932 the two characters become 93 FA 96 7B. Read as 1252, the default of inspect,
// the same bytes are a left quotation mark, ú, an en dash and {.
TEST_F(MediaBuild, InspectDecodesNarrowTextsInTheChosenCodePage) {
  ASSERT_EQ(build(R"({"code_page": 932, "settings": {"main_class": "\u65e5\u672c"}})").exitCode, 0);
  std::string media = readFile(dir / "out.exe");
  EXPECT_NE(media.find("\x93\xFA\x96\x7B"), std::string::npos);
  EXPECT_EQ(inspectJson(dir / "out.exe", {"--code-page", "932"})["narrow"]["122"], "\xE6\x97\xA5\xE6\x9C\xAC");
  // Read as 1252 the same bytes are other characters, not an error.
  EXPECT_EQ(inspectJson(dir / "out.exe")["narrow"]["122"], "\xE2\x80\x9C\xC3\xBA\xE2\x80\x93{");
}

}  // namespace
