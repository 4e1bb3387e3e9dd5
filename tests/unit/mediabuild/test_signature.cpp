// Signed images: the certificate directory, and what build, inspect and verify
// make of a certificate table. The tables here are made by hand (a signing
// tool's real ones are tested end to end in tests/e2e/test_signing.py).
#include "pe_fixture.h"
#include "tests/support/test_files.h"
#include "tool_run.h"
#include "tools/mediabuild/pe_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

using nlohmann::json;

namespace {

// The fixture's optional header starts at 0x80 + 24 and is a PE32 one.
constexpr size_t kOptionalHeader = 0x80 + 24;
// In a PE32 optional header the directories start at 96 and take 8 bytes apiece. The certificate
// directory has index 4, so its entry is at 96 + 4 * 8 = 128. In the file that is 0x80 + 24 + 128
// = 280, the directory_offset expected from inspect below.
constexpr size_t kCertificateEntry = kOptionalHeader + 128;
// How many directories the header declares, a 32-bit field right before the first of them. An
// entry counts only if this number is above its index, so 4 hides the certificate directory and 5
// is the least that shows it.
constexpr size_t kDirectoryCount = kOptionalHeader + 92;

// Overwrites four bytes, lowest first. It does not grow the string, so at + 3 has to lie inside it
// already.
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Stores the low 16 bits of v and drops the rest; like put32 it needs both bytes to exist.
void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// What a signing tool does: zero bytes up to an 8-byte boundary, then one
// WIN_CERTIFICATE (revision 2.0, PKCS#7) with `content`, padded to 8 bytes,
// and the certificate directory naming it. Returns the table's offset.
uint32_t sign(std::string& image, const std::string& content) {
  // Rounds up to a multiple of 8: 1001 becomes 1008, and 1008 stays as it is. The offset is taken
  // after this step, so that it names the table and not the alignment bytes.
  image.resize((image.size() + 7) / 8 * 8, '\0');
  uint32_t offset = static_cast<uint32_t>(image.size());
  std::string entry(8, '\0');
  // The length counts the 8-byte header and the content but not the padding: 1013 bytes of content
  // give 1021, although the entry takes up 1024.
  put32(entry, 0, static_cast<uint32_t>(8 + content.size()));
  put16(entry, 4, 0x0200);
  put16(entry, 6, 2);
  entry += content;
  entry.resize((entry.size() + 7) / 8 * 8, '\0');
  image += entry;
  // This directory holds a file offset, not an RVA as the others do, so the position in the string
  // can be stored directly.
  put32(image, kCertificateEntry, offset);
  // The directory's size includes the padding, unlike the certificate's own length, so offset plus
  // size is exactly the end of the file.
  put32(image, kCertificateEntry + 4, static_cast<uint32_t>(entry.size()));
  return offset;
}

// The two files are named without a directory; SetUp writes them next to cfg.json.
const char* const kConfig = R"({"settings": {"main_class": "com.example.Main"}, "files": ["a.txt", "b.bin"]})";

// Each test runs on its own fixture object and so on its own dir. Within one test the names are
// reused and overwritten: stub.exe and out.exe by build(), m.exe by inspectJson().
class Signature : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "a.txt", "alpha\n");
    writeFile(dir / "b.bin", std::string(1001, 'b'));
    writeFile(dir / "cfg.json", kConfig);
  }

  // Returns the run without judging its exit code, so that the same helper serves builds that have
  // to fail.
  ToolRun build(const std::string& stub) {
    writeFile(dir / "stub.exe", stub);
    return runTool({"build", "--stub", dir / "stub.exe", "--config", dir / "cfg.json", "--out", dir / "out.exe"});
  }

  // A media file built from the fixture's stub: its bytes.
  std::string media() {
    ToolRun run = build(makePeImage(PeFixture()));
    // EXPECT and not ASSERT, because googletest's ASSERT macros need a function that returns void.
    // After a failed build the test goes on with whatever out.exe holds.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readFile(dir / "out.exe");
  }

  // Leaves the bytes behind as m.exe. The tests rely on that: they run inspect and verify on dir /
  // "m.exe" afterwards, so the last call here decides which file those commands see.
  json inspectJson(const std::string& bytes) {
    writeFile(dir / "m.exe", bytes);
    ToolRun run = runTool({"inspect", dir / "m.exe", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // json::parse throws on text that is not JSON, so a failed run gives a null value instead,
    // which callers can test for.
    return run.exitCode == 0 ? json::parse(run.out) : json();
  }

  ScratchDir dir;
};

TEST(CertificateDirectory, FoundInPe32AndPe32PlusHeaders) {
  struct Case {
    const char* what;
    uint16_t magic;
    uint32_t directories;
    // The entry ends at 128 + 8 = 136 in PE32 and at 144 + 8 = 152 in PE32+. The sizes 136, 135
    // and 151 therefore test the exact fit and one byte too few.
    size_t headerSize;
    int64_t entryOffset;  // 0: none
  } cases[] = {
      {"PE32, 16 directories", 0x10B, 16, 224, 1000 + 128},
      {"PE32+, 16 directories", 0x20B, 16, 240, 1000 + 144},
      {"PE32, exactly 5 directories", 0x10B, 5, 136, 1000 + 128},
      {"PE32, 4 directories: the loader ignores the rest", 0x10B, 4, 224, 0},
      {"PE32+, 4 directories", 0x20B, 4, 240, 0},
      {"PE32 header cut before the entry", 0x10B, 16, 135, 0},
      {"PE32+ header cut before the entry", 0x20B, 16, 151, 0},
      {"ROM image", 0x107, 16, 224, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler is not zero, so a field read from a wrong place gives a wrong value instead of a
    // harmless 0. The buffer is longer than any headerSize above: the entry is present even in the
    // cut headers, and the size passed in is what has to rule it out.
    std::vector<uint8_t> header(256, 0xEE);
    header[0] = c.magic & 0xFF;
    header[1] = c.magic >> 8;
    // PE32+ has wider fields before the count, which moves it from 92 to 108. The ROM case gets
    // the PE32 layout, so its magic is the one thing that can make the parser turn it down.
    size_t count = c.magic == 0x20B ? 108 : 92;
    for (int i = 0; i < 4; ++i) header[count + i] = static_cast<uint8_t>((c.directories >> (8 * i)) & 0xFF);
    // Skips the 4-byte count and four directories of 8 bytes: 92 + 36 = 128, or 108 + 36 = 144.
    size_t entry = count + 4 + 32;
    // Little-endian offset 0x302010, then size 0x588.
    const uint8_t table[8] = {0x10, 0x20, 0x30, 0x00, 0x88, 0x05, 0x00, 0x00};
    std::copy(table, table + 8, header.begin() + static_cast<std::ptrdiff_t>(entry));
    CertificateDirectory found;
    // A leftover value: where there is no directory the parser has to reset it to 0, not just
    // leave the result alone.
    found.tableOffset = 99;
    // The header is said to start at file offset 1000, which the parser has to add: a PE32 entry
    // is reported at 1128.
    parseCertificateDirectory(header.data(), c.headerSize, 1000, found);
    EXPECT_EQ(found.entryOffset, c.entryOffset);
    EXPECT_EQ(found.tableOffset, c.entryOffset ? 0x302010u : 0u);
    EXPECT_EQ(found.tableSize, c.entryOffset ? 0x588u : 0u);
    EXPECT_EQ(found.named(), c.entryOffset != 0);
  }
}

TEST_F(Signature, SignedMediaFileReadsAsBeforeAndReportsTheTable) {
  // A media file whose length is no multiple of 8, so that alignment bytes lie
  // between it and the table (the configuration's default texts move the length).
  std::string unsigned_ = media();
  // With a length that is a multiple of 8, sign() would add no alignment bytes. One more byte in
  // b.bin is meant to shift the length, and the ASSERT_GT below stops the test if there is still
  // no gap.
  if (unsigned_.size() % 8 == 0) {
    writeFile(dir / "b.bin", std::string(1002, 'b'));
    unsigned_ = media();
  }
  std::string signed_ = unsigned_;
  // 8 + 1013 = 1021 is no multiple of 8, so the certificate's length (1021) and the table's size
  // (1024) differ and cannot be mixed up unnoticed.
  uint32_t table = sign(signed_, std::string(1013, '\x30'));
  ASSERT_GT(table, unsigned_.size());  // alignment bytes in between

  json before = inspectJson(unsigned_);
  // The signed bytes have to be inspected last: the text inspect and the first verify below read
  // the m.exe that this call leaves.
  json after = inspectJson(signed_);
  EXPECT_EQ(before["signature"], nullptr);
  EXPECT_EQ(after["signature"], json::parse(R"({"directory_offset": 280, "table_offset": )" + std::to_string(table) +
                                            R"(, "table_size": 1024, "certificates": [{"offset": )" +
                                            std::to_string(table) +
                                            R"(, "length": 1021, "revision": 512, "type": 2}], "problem": null})"));
  // The payload as before: the table after it changes nothing that is read.
  for (json* j : {&before, &after}) {
    // These two fields have to differ, since the file grew and gained a table. Whatever else
    // inspect reports is compared as a whole.
    j->erase("file_size");
    j->erase("signature");
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(after["crc_matches"], true);

  ToolRun text = runTool({"inspect", dir / "m.exe"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::string end = std::to_string(after["payload_end"].get<int64_t>());
  EXPECT_NE(text.out.find("\nsignature: certificate table of 1024 bytes at offset " + std::to_string(table) + " (" +
                          std::to_string(table - unsigned_.size()) + " bytes after the payload end), 1 certificate; " +
                          "not checked here (osslsigncode verify checks it)\n  at " + std::to_string(table) +
                          ": 1021 bytes, revision 0x0200, type 2 PKCS#7 SignedData (Authenticode)\n"),
            std::string::npos)
      << text.out;

  ToolRun verify = runTool({"verify", dir / "m.exe"});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  // The CRC depends on the build, so the expected line is taken from the output itself. The search
  // for ": CRC 0x" below keeps that from passing with an unrelated first line.
  std::string crc = verify.out.substr(0, verify.out.find('\n'));
  EXPECT_EQ(verify.out, crc + "\n" + (dir / "m.exe") + ": signed: certificate table of 1024 bytes at offset " +
                            std::to_string(table) +
                            " after the payload; the signature itself is not checked here "
                            "(osslsigncode verify checks it)\n");
  EXPECT_NE(crc.find(": CRC 0x"), std::string::npos) << crc;

  // The same file name as before, because the messages contain the path: the CRC line of the
  // unsigned file can then be compared with the signed one's literally.
  writeFile(dir / "m.exe", unsigned_);
  ToolRun plain = runTool({"verify", dir / "m.exe"});
  EXPECT_EQ(plain.out, crc + "\n");
  ToolRun plainText = runTool({"inspect", dir / "m.exe"});
  EXPECT_NE(plainText.out.find("\nsignature: none\n"), std::string::npos) << plainText.out;

  // A payload byte changed after signing still fails the CRC, table or not.
  std::string damaged = signed_;
  // At most 7 alignment bytes precede the table, so 20 bytes back is at least 13 bytes before the
  // end of the unsigned file and cannot hit the padding, which the CRC does not cover.
  damaged[table - 20] ^= 0x01;
  writeFile(dir / "m.exe", damaged);
  ToolRun bad = runTool({"verify", dir / "m.exe"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find(": CRC mismatch: stored "), std::string::npos) << bad.err;
}

TEST_F(Signature, BrokenCertificateTablesAreReported) {
  std::string plain = media();
  // The payload's bounds come from the tool's own report, so the cases below do not depend on how
  // long the built file is.
  json info = inspectJson(plain);
  uint32_t payloadStart = info["payload_start"];
  uint32_t payloadEnd = info["payload_end"];
  std::string signed_ = plain;
  uint32_t table = sign(signed_, std::string(200, 'c'));
  // 8 + 200 = 208, already a multiple of 8, so table size and certificate length are equal and one
  // more byte is too many.
  uint32_t size = static_cast<uint32_t>(signed_.size()) - table;

  struct Case {
    const char* what;
    std::string bytes;
    std::string problem;
  };
  std::vector<Case> cases;
  {
    // A stub's signature kept by a builder that did not refuse the stub.
    std::string b = plain;
    // No table is appended here; the directory alone is made to point at the payload's first byte.
    put32(b, kCertificateEntry, payloadStart);
    put32(b, kCertificateEntry + 4, 1488);
    cases.push_back({"table inside the payload", b,
                     "begins before the end of the payload (" + std::to_string(payloadEnd) +
                         "): it was made for another file, such as a signed stub"});
  }
  // The directory still claims 208 bytes while 199 are left. The cut stays inside the table, so
  // the payload and its CRC are whole.
  cases.push_back({"file cut inside the table", signed_.substr(0, signed_.size() - 9),
                   "reaches past the end of the file (" + std::to_string(signed_.size() - 9) + " bytes)"});
  {
    std::string b = signed_;
    put32(b, table, size + 1);
    cases.push_back({"certificate longer than the table", b,
                     "has a certificate at offset " + std::to_string(table) + " that claims " +
                         std::to_string(size + 1) + " bytes, of " + std::to_string(size) + " left in the table"});
  }
  {
    std::string b = signed_;
    // A certificate's length includes its 8-byte header, so less than 8 cannot be right.
    put32(b, table, 4);
    cases.push_back({"certificate shorter than its header", b,
                     "has a certificate at offset " + std::to_string(table) + " that claims 4 bytes, of " +
                         std::to_string(size) + " left in the table"});
  }
  {
    std::string b = signed_;
    put32(b, kCertificateEntry + 4, 4);
    cases.push_back({"table smaller than a header", b, "too small to hold a certificate"});
  }
  {
    // 40 empty certificates of 8 bytes each.
    std::string b = plain;
    b.resize((b.size() + 7) / 8 * 8, '\0');
    uint32_t at = static_cast<uint32_t>(b.size());
    // The explicit length of 8 is needed because the literal contains zero bytes. It spells length
    // 8, revision 0x0200, type 2 and no content; 40 of them make the 320 bytes stored below.
    for (int i = 0; i < 40; ++i) b += std::string("\x08\0\0\0\0\x02\x02\0", 8);
    put32(b, kCertificateEntry, at);
    put32(b, kCertificateEntry + 4, 320);
    cases.push_back({"too many certificates", b, "holds more than 32 certificates"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json j = inspectJson(c.bytes);
    // Stops here if inspect failed: reading the numbers below out of a null value would throw.
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["signature"]["problem"], c.problem);
    // The faults lie in the header's directory entry or behind the payload, so the CRC still
    // matches. A broken table is reported as a problem of its own: inspect exits with 0 and names
    // it, verify exits with 1 and prints no CRC line.
    EXPECT_EQ(j["crc_matches"], true);
    std::string where = std::to_string(j["signature"]["table_size"].get<uint32_t>()) + " bytes at offset " +
                        std::to_string(j["signature"]["table_offset"].get<uint32_t>());
    ToolRun text = runTool({"inspect", dir / "m.exe"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("\nsignature: certificate table of " + where + ": PROBLEM: the table " + c.problem + "\n"),
              std::string::npos)
        << text.out;
    ToolRun verify = runTool({"verify", dir / "m.exe"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.out, "");
    EXPECT_EQ(verify.err, "mediabuild: " + (dir / "m.exe") + ": the certificate table (" + where + ") " + c.problem + "\n");
  }
}

TEST_F(Signature, BuildRefusesASignedStub) {
  std::string earlier = media();  // a media file, as a stub for the next build
  struct Case {
    const char* what;
    std::string stub;
  };
  std::vector<Case> cases;
  {
    std::string s = makePeImage(PeFixture());
    sign(s, std::string(1480, 's'));
    cases.push_back({"signed stub", s});
  }
  {
    std::string s = earlier;
    sign(s, std::string(500, 's'));
    cases.push_back({"signed media file", s});
  }
  {
    // Only a size: still a directory that names something.
    std::string s = makePeImage(PeFixture());
    put32(s, kCertificateEntry + 4, 16);
    cases.push_back({"directory with a size alone", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = c.stub;
    // Reads back what the stub's directory says. Three bytes of the offset and two of the size are
    // enough for these small images (sizes 1488, 512 and 16). The casts to uint8_t keep a byte
    // above 0x7F from being sign-extended into the higher ones.
    uint32_t offset = static_cast<uint8_t>(s[kCertificateEntry]) | static_cast<uint8_t>(s[kCertificateEntry + 1]) << 8 |
                      static_cast<uint8_t>(s[kCertificateEntry + 2]) << 16;
    uint32_t size = static_cast<uint8_t>(s[kCertificateEntry + 4]) | static_cast<uint8_t>(s[kCertificateEntry + 5]) << 8;
    // Stands for the output of an earlier build: a refused build has to leave it alone, and the
    // directory listing below shows that no temporary file stays behind either.
    writeFile(dir / "out.exe", "OLD");
    ToolRun run = build(s);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mediabuild: " + (dir / "stub.exe") + ": the stub is signed (certificate table of " +
                           std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                           "); its signature cannot cover a payload and would point into it: build from the "
                           "unsigned stub, then sign the media file (osslsigncode remove-signature makes an "
                           "unsigned copy)\n");
    EXPECT_EQ(readFile(dir / "out.exe"), "OLD");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.txt", "b.bin", "cfg.json", "out.exe", "stub.exe"}));
  }

  // Bytes where the entry would be, in a header with four directories, are
  // no directory: the loader does not read them, and neither does the builder.
  std::string s = makePeImage(PeFixture());
  put32(s, kDirectoryCount, 4);
  put32(s, kCertificateEntry, 0x1234);
  put32(s, kCertificateEntry + 4, 0x40);
  ToolRun run = build(s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(inspectJson(readFile(dir / "out.exe"))["signature"], nullptr);
}

TEST_F(Signature, ASignedStubIsNoMediaFile) {
  PeFixture unaligned;
  unaligned.rawSize = 0x1FD;  // the image ends off an 8-byte boundary: the table follows alignment bytes
  std::string stub = makePeImage(unaligned);
  uint32_t table = sign(stub, std::string(700, 's'));
  ASSERT_GT(table, peImageEnd(unaligned));
  writeFile(dir / "signed-stub.exe", stub);
  // Both commands have to give the same message, which names the table as the reason there is no
  // payload, instead of taking its bytes for a damaged one.
  for (const char* command : {"inspect", "verify"}) {
    SCOPED_TRACE(command);
    ToolRun run = runTool({command, dir / "signed-stub.exe"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "mediabuild: " + (dir / "signed-stub.exe") +
                           ": no payload: the file ends with its certificate table at offset " + std::to_string(table) +
                           " (signed without a payload: build from the unsigned stub, then sign)\n");
  }
}

}  // namespace
