// The tar reader: its number, checksum, name and pax rules; the extraction
// loop over archives built here block by block (the faults and hostile names
// that tools do not write); and archives that GNU tar and bsdtar write, read
// through zlib's gzip functions as the launcher reads them.
#include "runtime/tar_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// ---------------------------------------------------------------- streams and sinks

struct MemorySource {
  // The whole stream in memory. The offset beside it may move beyond data.size() after a skip, so
  // code that uses it as an index has to clamp it first.
  std::string data;
  size_t at = 0;
  // Set by a read that came back short, not by arriving exactly at the end. As with gzeof, taking
  // just the last bytes leaves it false until the next read.
  bool past = false;
  // The test is on the end of the request: with 900 here, a read of 512 bytes at offset 512 fails
  // because 1024 lies beyond it. A failed read moves nothing, and -1 turns the fault off.
  int failAt = -1;  // a read that reaches this offset fails
};

// Returns the number of bytes delivered, 0 at the end of the data and -1 for the planned fault,
// which is the convention of gzread.
int memoryRead(void* s, void* buffer, unsigned size) {
  MemorySource& m = *static_cast<MemorySource*>(s);
  if (m.failAt >= 0 && m.at + size > static_cast<size_t>(m.failAt)) return -1;
  // The comparison comes before the subtraction because both values are unsigned: after a skip
  // past the end the difference would wrap to a huge count.
  size_t n = std::min<size_t>(size, m.at < m.data.size() ? m.data.size() - m.at : 0);
  std::memcpy(buffer, m.data.data() + std::min(m.at, m.data.size()), n);
  m.at += n;
  if (n < size) m.past = true;
  return static_cast<int>(n);
}
// Like gzseek on a read stream: a skip past the end succeeds, the next read finds the end.
int64_t memorySkip(void* s, int64_t count) {
  MemorySource& m = *static_cast<MemorySource*>(s);
  // Not clamped on purpose: with 513 bytes of data, skipping 511 padding bytes from offset 513
  // succeeds and leaves the offset at 1024.
  m.at += static_cast<size_t>(count);
  return static_cast<int64_t>(m.at);
}
// Like gztell once a skip has been carried out: never beyond the data.
int64_t memoryTell(void* s) {
  MemorySource& m = *static_cast<MemorySource*>(s);
  // The clamp lets a caller see that a skip overshot, since the position reported is then smaller
  // than the one it asked for.
  return static_cast<int64_t>(std::min(m.at, m.data.size()));
}
bool memoryAtEnd(void* s) { return static_cast<MemorySource*>(s)->past; }

// Stands in for the launcher's side of the extraction: the sink callbacks below write here instead
// of to disk, and the tests compare what was collected.
struct Recorder {
  std::vector<std::string> lines;  // "E " for error lines, "I " for information
  std::vector<std::string> directories;
  // Keyed by the converted name with backslashes. Looking a name up with [] would insert it, so
  // tests for an absent file use count().
  std::map<std::string, std::string> files;
  // The map sorts its keys, so the order of arrival is kept apart. A name that arrives twice is
  // listed twice.
  std::vector<std::string> order;
  // Makes appendChunk refuse the first chunk, as a full disk would.
  bool failWrites = false;

  // Compares whole lines, including the "E " or "I " in front, so a message logged at the wrong
  // level is not found.
  bool has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  // Joined for failure messages, so that a failing test shows the complete log.
  std::string all() const {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
  }
};

// The context pointer is the Recorder that was placed first in the TarSink; the cast has no check,
// so the two must stay in step.
void recordLog(void* c, bool error, const std::string& line) {
  static_cast<Recorder*>(c)->lines.push_back((error ? "E " : "I ") + line);
}
void recordDirectory(void* c, const std::string& name) { static_cast<Recorder*>(c)->directories.push_back(name); }
bool appendChunk(void* c, const char* data, size_t size) {
  // Unlike the other callbacks, this one gets a pair as its context, because it needs both the
  // failure switch and the string to fill. The pair lives on recordFile's stack and is valid only
  // during the copy.
  auto* target = static_cast<std::pair<Recorder*, std::string*>*>(c);
  if (target->first->failWrites) return false;
  target->second->append(data, size);
  return true;
}
// Like the launcher's extractTarEntry, into memory.
bool recordFile(void* c, const TarStream& stream, const TarEntry& entry) {
  Recorder& r = *static_cast<Recorder*>(c);
  // The entry is created before any data is read, so a file whose copy fails still appears here.
  // The reference stays good because a std::map does not move its elements.
  std::string& content = r.files[entry.name];
  // Without this a repeated name would be appended to: the "twice.txt" test would end with "12"
  // instead of "2".
  content.clear();
  r.order.push_back(entry.name);
  std::pair<Recorder*, std::string*> target(&r, &content);
  TarCopyProblem problem = TarCopyProblem::None;
  // The outcome comes back in two ways: the count of bytes handed on, and the reason for an early
  // stop.
  uint64_t copied = copyTarData(stream, entry.size, &target, appendChunk, problem);
  // A write failure ends here with its single message. A read failure goes on to the size
  // comparison below and so logs two lines.
  if (problem == TarCopyProblem::WriteFailed) {
    recordLog(c, true, "stream error");
    return false;
  }
  if (problem == TarCopyProblem::ReadFailed) recordLog(c, true, "gzread failed");
  // Also catches a stream that simply ends early, for which no read failure is reported: 3072 of
  // 5000 bytes is refused here.
  if (copied < entry.size) {
    recordLog(c, true, "sizes don't match: " + std::to_string(copied) + ", " + std::to_string(entry.size));
    return false;
  }
  return true;
}

// Takes the source by reference so that a test can plant a fault in it beforehand and look at its
// offset afterwards.
bool untar(MemorySource& source, Recorder& r) {
  TarStream stream{&source, memoryRead, memorySkip, memoryTell, memoryAtEnd};
  TarSink sink{&r, recordLog, recordDirectory, recordFile};
  return untarStream(stream, sink);
}

bool untar(const std::string& data, Recorder& r) {
  // A named copy is needed because the other overload takes a non-const reference. The fields not
  // given keep their defaults, so no fault is planned.
  MemorySource source{data};
  return untar(source, r);
}

// A gzip file on disk through the gzip stream; a file that does not open fails
// the test and reads as false.
bool untarGzipFile(const std::string& path, Recorder& r) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) {
    // ADD_FAILURE rather than ASSERT: the ASSERT macros return without a value, which a function
    // returning bool cannot do.
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  // The stream works on this same gz handle, so the handle is closed only after untarStream has
  // returned.
  TarStream stream = gzipTarStream(gz);
  TarSink sink{&r, recordLog, recordDirectory, recordFile};
  bool ok = untarStream(stream, sink);
  gzclose(gz);
  return ok;
}

// ---------------------------------------------------------------- archives block by block

void putField(std::string& block, size_t offset, size_t width, const std::string& text) {
  // Replaces as many bytes as it writes, so the block keeps its length and later offsets stay
  // right. Longer text is cut at the field's width; a text that fills the field has no terminating
  // zero.
  block.replace(offset, std::min(width, text.size()), text.substr(0, width));
}

// Writes the digits from the right and fills up with zeros: octal(10, 4) gives "0012". Digits that
// do not fit are dropped from the left.
std::string octal(uint64_t value, size_t digits) {
  std::string text(digits, '0');
  for (size_t i = digits; i-- > 0; value >>= 3) text[i] = static_cast<char>('0' + (value & 7));
  return text;
}

void setChecksum(std::string& block) {
  // The format sums the block as if the checksum field held eight blanks, so they have to be in
  // place before the loop.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  // The loop variable is unsigned char so that bytes above 127 add their full value. The signed
  // variant is built separately in the TarChecksum test.
  for (unsigned char c : block) sum += c;
  // Six digits, a zero and a blank. The explicit length 2 is needed because the literal starts
  // with a zero, at which a plain C string would end.
  block.replace(148, 8, octal(sum, 6) + std::string("\0 ", 2));
}

// Describes one header block before it is laid out. The defaults make an empty regular file in the
// POSIX format, so a test sets only what it is about.
struct Header {
  std::string name;
  uint64_t size = 0;
  char type = '0';
  std::string prefix;
  // Eight bytes cover the magic and the version behind it. The literal is split because "\000"
  // written in one piece would be a single octal escape and lose both zeros.
  std::string magic = std::string("ustar\0" "00", 8);
  std::string sizeField;  // raw 12 bytes when set
  std::string link;
};

std::string header(const Header& h) {
  // Starting from zero bytes means that fields left unset, and the rest of short fields, read as
  // terminated.
  std::string block(kTarBlock, '\0');
  putField(block, 0, 100, h.name);
  putField(block, 100, 8, "0000644");
  putField(block, 108, 8, "0000000");
  putField(block, 116, 8, "0000000");
  // A raw field bypasses the octal conversion so that tests can store broken or binary sizes. It
  // must be exactly 12 bytes: replace would otherwise change the block's length and shift each
  // field after it.
  if (h.sizeField.empty())
    putField(block, 124, 12, octal(h.size, 11));
  else
    block.replace(124, 12, h.sizeField);
  putField(block, 136, 12, "14000000000");
  block[156] = h.type;
  putField(block, 157, 100, h.link);
  block.replace(257, h.magic.size(), h.magic);
  putField(block, 345, 155, h.prefix);
  // Has to come last, since any byte changed afterwards would make the sum wrong.
  setChecksum(block);
  return block;
}

std::string padded(const std::string& data) {
  // The outer remainder covers data that already ends on a block boundary: 1 byte gets 511 zeros,
  // while 0 and 512 bytes get none instead of a whole extra block.
  return data + std::string((kTarBlock - data.size() % kTarBlock) % kTarBlock, '\0');
}

// Header and data together, with the size taken from the content. A one-byte file therefore takes
// 1024 bytes, a figure that the offsets in later tests build on.
std::string file(const std::string& name, const std::string& content, char type = '0') {
  Header h;
  h.name = name;
  h.size = content.size();
  h.type = type;
  return header(h) + padded(content);
}

// A folder has no data, so its entry is the header block alone.
std::string directory(const std::string& name) {
  Header h;
  h.name = name;
  h.type = '5';
  return header(h);
}

// For links, devices and extension headers. The size follows the data argument, so a link can be
// given data of its own, which a reader must step over.
std::string special(const std::string& name, char type, const std::string& data = "", const std::string& link = "") {
  Header h;
  h.name = name;
  h.size = data.size();
  h.type = type;
  h.link = link;
  return header(h) + padded(data);
}

std::string paxRecord(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  // A record's length counts its own digits, so it is searched for upwards. For path=a the rest is
  // 8 bytes and 9 fits at once; for path=ab the rest is 9, 10 would need two digits and make 11,
  // and 11 is the answer.
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

// The entry name is a placeholder; what matters is the type, "x" for the next entry alone and "g"
// for a global header.
std::string paxHeader(const std::string& records, char type = 'x') {
  return special("PaxHeaders/x", type, records);
}

std::string longName(const std::string& name, char type = 'L') {
  Header h;
  h.name = "././@LongLink";
  // The stored name ends with a zero byte that the size includes, hence the one added here and
  // again in the data below.
  h.size = name.size() + 1;
  h.type = type;
  // GNU's own magic, with two blanks and a zero where POSIX has a zero and the version.
  h.magic = std::string("ustar  \0", 8);
  return header(h) + padded(name + std::string(1, '\0'));
}

// The regular end of an archive: two blocks of zeros.
const std::string kEnd(2 * kTarBlock, '\0');

// ---------------------------------------------------------------- numbers and fields

TEST(TarOctal, PlainOctalInItsUsualSpellings) {
  // Leading blanks and zeros are allowed, and blanks or zero bytes may follow the digits. A field
  // without digits reads as 0. Eleven sevens are 8^11 - 1, the largest number that the usual
  // eleven digits hold.
  struct {
    std::string field;
    uint64_t value;
  } cases[] = {
      {std::string("00000000012\0", 12), 10},
      {"  0000012   ", 10},
      {"00000000012 ", 10},
      {std::string("12\0\0\0\0\0\0\0\0\0\0", 12), 10},
      {"          12", 10},
      {std::string(12, '\0'), 0},
      {"            ", 0},
      {"77777777777 ", 8589934591ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Starts at a value that no row expects, so the rows for 0 prove that the parser really stored
    // its result.
    uint64_t value = 99;
    ASSERT_TRUE(parseTarOctal(c.field.data(), 12, value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(TarOctal, AnythingElseIsRefused) {
  // Covers foreign characters, the digit 8, signs, a hexadecimal prefix, a blank between digits
  // and a digit after the terminating zero. The literal with that last digit is split so that
  // "\02" is not read as one escape.
  for (std::string field : {std::string("0000000001x "), std::string("00000008    "), std::string("000 0012    "),
                            std::string("-0000000012 "), std::string("+0000000012 "), std::string("0000001\0" "2  ", 12),
                            std::string("0x0000000012")}) {
    SCOPED_TRACE(field);
    uint64_t value = 99;
    EXPECT_FALSE(parseTarOctal(field.data(), 12, value));
    // A refusal must leave the caller's variable as it was.
    EXPECT_EQ(value, 99u);
  }
  // Thirty digits of three bits each make 90 bits, so the parser has to notice the overflow
  // instead of wrapping.
  std::string wide(30, '7');
  uint64_t value = 0;
  EXPECT_FALSE(parseTarOctal(wide.data(), wide.size(), value)) << "beyond 64 bits";
}

TEST(TarSize, OctalBase256NegativeAndTooLarge) {
  // A first byte of 0x80 marks a binary number with the highest byte first. Here the last two
  // bytes give 1 * 256 + 2 = 258.
  std::string base256(12, '\0');
  base256[0] = '\x80';
  base256[10] = '\x01';
  base256[11] = '\x02';
  std::string huge256(12, '\0');
  huge256[0] = '\x80';
  huge256[7] = '\x01';  // 2^32
  // All bits set is -1 in the binary form.
  std::string negative256(12, '\xFF');
  // The high bit is set, but this first byte belongs to neither binary form above, so the field
  // counts as broken text. The literal is split because a hexadecimal escape would swallow the
  // zeros behind it.
  std::string highBit = "\xC0" "0000000000 ";
  // The limit is 0x7FFFFFFF: octal 17777777777 is just accepted and 20000000000, one more, is too
  // large. Octal 1750 is 512 + 448 + 40 = 1000.
  struct {
    std::string field;
    TarSizeProblem problem;
    uint64_t size;
  } cases[] = {
      {"00000001750 ", TarSizeProblem::None, 1000},
      {base256, TarSizeProblem::None, 258},
      {"17777777777 ", TarSizeProblem::None, 0x7FFFFFFF},
      {"20000000000 ", TarSizeProblem::TooLarge, 0},
      {"77777777777 ", TarSizeProblem::TooLarge, 0},
      {huge256, TarSizeProblem::TooLarge, 0},
      {negative256, TarSizeProblem::Negative, 0},
      {"-0000000001 ", TarSizeProblem::Negative, 0},
      {"0000000001a ", TarSizeProblem::NotOctal, 0},
      {highBit, TarSizeProblem::NotOctal, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    uint64_t size = 0;
    EXPECT_EQ(parseTarSize(c.field.data(), size), c.problem);
    // The size is compared only on success; what a refused field leaves in it is not part of this
    // test.
    if (c.problem == TarSizeProblem::None) EXPECT_EQ(size, c.size);
  }
}

TEST(TarChecksum, UnsignedOrSignedSumWithTheFieldAsBlanks) {
  Header h;
  h.name = "bin/java.exe";
  std::string block = header(h);
  EXPECT_TRUE(tarChecksumMatches(reinterpret_cast<const unsigned char*>(block.data())));
  std::string changed = block;
  // Turns the "/" of the name into ".", which lowers the sum by one while the stored checksum
  // stays.
  changed[3] ^= 1;
  EXPECT_FALSE(tarChecksumMatches(reinterpret_cast<const unsigned char*>(changed.data())));
  std::string garbage = block;
  garbage.replace(148, 8, "12x45   ");
  EXPECT_FALSE(tarChecksumMatches(reinterpret_cast<const unsigned char*>(garbage.data())));

  // Old tars summed signed bytes: a name with bytes above 127 tells the two apart.
  h.name = "caf\xE9";
  // Byte 0xE9 counts 233 unsigned but -23 signed, so the two sums differ by 256.
  std::string high = header(h);
  // header() has already stored the unsigned sum, so the field is blanked again before the second
  // summing.
  high.replace(148, 8, "        ");
  int sum = 0;
  // The cast is explicit because plain char is unsigned on some platforms, where this loop would
  // give the other sum.
  for (char c : high) sum += static_cast<signed char>(c);
  high.replace(148, 8, octal(static_cast<unsigned>(sum), 6) + std::string("\0 ", 2));
  EXPECT_TRUE(tarChecksumMatches(reinterpret_cast<const unsigned char*>(high.data())));
}

TEST(TarHeaderName, PrefixJoinedForPosixHeadersOnly) {
  Header h;
  h.name = "java.exe";
  h.prefix = "jre/bin";
  std::string posix = header(h);
  EXPECT_EQ(tarHeaderName(reinterpret_cast<const unsigned char*>(posix.data())), "jre/bin/java.exe");
  // An empty prefix must not leave a leading slash, which would turn the name into an absolute
  // one.
  h.prefix = "";
  std::string bare = header(h);
  EXPECT_EQ(tarHeaderName(reinterpret_cast<const unsigned char*>(bare.data())), "java.exe");
  // GNU's format keeps access and change times where POSIX has the prefix.
  h.prefix = "14000000000";
  h.magic = std::string("ustar  \0", 8);
  std::string gnu = header(h);
  EXPECT_EQ(tarHeaderName(reinterpret_cast<const unsigned char*>(gnu.data())), "java.exe");
  // A name field of exactly 100 characters has no terminator.
  h.name = std::string(100, 'n');
  h.magic = std::string("ustar\0" "00", 8);
  h.prefix = "p";
  std::string full = header(h);
  // Searching for a terminator alone would run on into the mode digits, which begin at offset 100.
  EXPECT_EQ(tarHeaderName(reinterpret_cast<const unsigned char*>(full.data())), "p/" + std::string(100, 'n'));
}

TEST(PaxRecords, PathAndSizeOthersIgnored) {
  PaxValues values;
  // Only the first "=" separates key and value, so the path keeps its own. Lengths count bytes,
  // and the accented letter is two of them.
  ASSERT_TRUE(parsePaxRecords(paxRecord("mtime", "1700000000.5") + paxRecord("path", "a b/c=d\xC3\xA9") +
                                  paxRecord("size", "1234") + paxRecord("linkpath", "x"),
                              values));
  EXPECT_TRUE(values.hasPath);
  EXPECT_EQ(values.path, "a b/c=d\xC3\xA9");
  EXPECT_TRUE(values.hasSize);
  EXPECT_EQ(values.size, 1234u);
  PaxValues none;
  // No records at all is valid and sets nothing.
  ASSERT_TRUE(parsePaxRecords("", none));
  EXPECT_FALSE(none.hasPath || none.hasSize);
}

TEST(PaxRecords, GnuSparseRecordsMarkASparseFile) {
  PaxValues values;
  // The real name is kept apart from the made-up path, so that a message about the entry can show
  // the name a user knows.
  ASSERT_TRUE(parsePaxRecords(paxRecord("GNU.sparse.major", "1") + paxRecord("GNU.sparse.name", "lib/s.bin") +
                                  paxRecord("path", "./GNUSparseFile.0/s.bin"),
                              values));
  EXPECT_TRUE(values.sparse);
  EXPECT_EQ(values.sparseName, "lib/s.bin");
  EXPECT_EQ(values.path, "./GNUSparseFile.0/s.bin");
  PaxValues old;
  // This older form marks the file as sparse without naming it, so the entry's own name has to
  // serve.
  ASSERT_TRUE(parsePaxRecords(paxRecord("GNU.sparse.size", "100"), old));
  EXPECT_TRUE(old.sparse);
  EXPECT_EQ(old.sparseName, "");
  PaxValues plain;
  ASSERT_TRUE(parsePaxRecords(paxRecord("path", "a"), plain));
  EXPECT_FALSE(plain.sparse);
}

TEST(PaxRecords, MalformedRecordsAreRefused) {
  // Each row breaks one rule. "5 a=b" lacks the line feed, "11 path=a" claims more bytes than
  // there are, "9 path=a" leaves a stray line feed behind, "7 =abc" has no key and "9 pathab" has
  // no "=". A length of 0 would never move the parser forward.
  for (std::string data : {std::string("5 a=b"), std::string("x path=a\n"), std::string("99 path=a\n"),
                           std::string("11 path=a\n"), std::string("9 path=a\n\n"), std::string("8 path=\n\n"), std::string("7 =abc\n"),
                           std::string("9 pathab\n"), paxRecord("size", "12x"), paxRecord("size", "-1"),
                           paxRecord("size", ""), std::string("0 \n"),
                           paxRecord("path", "a") + "3"}) {
    SCOPED_TRACE(data);
    PaxValues values;
    EXPECT_FALSE(parsePaxRecords(data, values));
  }
}

TEST(TarEntryPath, NamesBelowTheDestination) {
  // Separators become backslashes, while empty and "." parts and a trailing slash disappear. Dots
  // are special only when they form a whole part: "...x" and "a..b" are ordinary names.
  struct {
    std::string name;
    std::string path;
  } cases[] = {
      {"bin/java.exe", "bin\\java.exe"},
      {"./bin//client/jvm.dll", "bin\\client\\jvm.dll"},
      {"lib/", "lib"},
      {"a/./b", "a\\b"},
      {"...x", "...x"},
      {"a..b/c", "a..b\\c"},
      {".hidden", ".hidden"},
      {"lib/caf\xC3\xA9.txt", "lib\\caf\xC3\xA9.txt"},
      {"legal/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80", "legal\\\xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(tarEntryPath(c.name, path), TarNameProblem::None);
    EXPECT_EQ(path, c.path);
  }
}

TEST(TarEntryPath, UnsafeNamesAreRefused) {
  // Windows ignores blanks and dots at the end of a name, so ".. " counts as ".." and "Aux." as
  // the device. A colon is refused wherever it stands, since it means a drive or a file stream.
  // Device names are found in any part, with or without an extension.
  struct {
    std::string name;
    TarNameProblem problem;
  } cases[] = {
      {"../evil", TarNameProblem::LeavesDirectory},
      {"bin/../../evil", TarNameProblem::LeavesDirectory},
      {"bin/.. /evil", TarNameProblem::LeavesDirectory},
      {"bin\\..\\evil", TarNameProblem::LeavesDirectory},
      {"/etc/passwd", TarNameProblem::LeavesDirectory},
      {"\\\\server\\share\\x", TarNameProblem::LeavesDirectory},
      {"C:evil", TarNameProblem::LeavesDirectory},
      {"C:/Windows/evil", TarNameProblem::LeavesDirectory},
      {"C:", TarNameProblem::LeavesDirectory},
      {"bin/java.exe:stream", TarNameProblem::LeavesDirectory},
      {"bin/NUL", TarNameProblem::DeviceName},
      {"com1.txt", TarNameProblem::DeviceName},
      {"lib/Aux./x", TarNameProblem::DeviceName},
      // The device check holds for decoded names: COM with a superscript one in UTF-8.
      {"lib/COM\xC2\xB9.txt", TarNameProblem::DeviceName},
      {std::string("a\0b", 3), TarNameProblem::ZeroByte},
      {"", TarNameProblem::Empty},
      {"./", TarNameProblem::Empty},
      {".//.", TarNameProblem::Empty},
      {std::string(8192, 'a'), TarNameProblem::TooLong},
      {"lib/caf\xE9.txt", TarNameProblem::NotUtf8},
      // ".." spelt in overlong forms: no second spelling of an ASCII character gets through.
      {"\xC0\xAE\xC0\xAE/evil", TarNameProblem::NotUtf8},
      {"\xE0\x80\xAE./evil", TarNameProblem::NotUtf8},
      {"a\xC0\xAF" "b", TarNameProblem::NotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(tarEntryPath(c.name, path), c.problem);
  }
  std::string path;
  // The longest name accepted, one byte below the TooLong row.
  EXPECT_EQ(tarEntryPath(std::string(8191, 'a'), path), TarNameProblem::None);
}

TEST(Utf8, OnlyWellFormedShortestSequences) {
  // The valid rows lie on the first and last code points of each sequence length and on both sides
  // of the surrogates. Many of the refused rows lie one step beyond those borders, where a loose
  // range check would slip.
  struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii/., ~", true},
      {"caf\xC3\xA9", true},
      {"\xC2\x80 \xDF\xBF", true},                          // U+0080, U+07FF
      {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", true},  // U+0800, U+D7FF, U+E000, U+FFFF
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},          // U+10000, U+10FFFF
      {"caf\xE9", false},                                     // Latin-1
      {"\xC3", false},                                         // cut short
      {"\xE6\x97", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\xA9\xA9", false},                                 // a continuation byte alone
      {"\x80", false},
      {"\xC0\xAE", false},                                     // overlong "."
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},                                 // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", false},                             // overlong U+FFFF
      {"\xED\xA0\x80", false},                                 // a surrogate
      {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},                             // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xC3(", false},                                        // lead byte, then ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
  }
}

// ---------------------------------------------------------------- the extraction loop

TEST(Untar, FilesAndDirectoriesInArchiveOrder) {
  Recorder r;
  // The content ends inside a block: 136 full blocks hold 69632 bytes, the last one 368 plus 144
  // of padding that must not reach the file.
  std::string big(70000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The "./" entry has an empty path once converted. That is accepted for a folder, whereas the
  // hostile-names test refuses an ordinary file called "./.".
  ASSERT_TRUE(untar(directory("./") + directory("bin/") + file("bin/java.exe", "MZ java") + file("empty.txt", "") +
                        file("bin/client/jvm.dll", big) + file("old.txt", "typed \\0", '\0') + kEnd,
                    r))
      << r.all();
  EXPECT_EQ(r.directories, std::vector<std::string>{"bin"}) << "the destination itself is not made";
  EXPECT_EQ(r.order, (std::vector<std::string>{"bin\\java.exe", "empty.txt", "bin\\client\\jvm.dll", "old.txt"}));
  EXPECT_EQ(r.files["bin\\java.exe"], "MZ java");
  EXPECT_EQ(r.files["empty.txt"], "");
  EXPECT_EQ(r.files["bin\\client\\jvm.dll"], big);
  EXPECT_EQ(r.files["old.txt"], "typed \\0");
}

TEST(Untar, TheEndOfTheArchive) {
  std::string one = file("a.txt", "a");
  // One file must have been seen before a zero block or the end of the stream counts as a proper
  // end. The cuts are chosen by hand: 1500 bytes are a header and 988 of 2000 data bytes, 800 are
  // a header and 288 of 900, and 513 are a header and the file's only byte.
  struct {
    const char* what;
    std::string data;
    bool ok;
    const char* line;
  } cases[] = {
      {"two zero blocks", one + kEnd, true, nullptr},
      {"one zero block", one + std::string(kTarBlock, '\0'), true, nullptr},
      {"zero blocks padded to a record", one + std::string(10240 - 1024, '\0'), true, nullptr},
      {"the end of the stream", one, true, nullptr},
      {"an empty stream", "", false, "E unexpected eof"},
      {"no ustar magic first", std::string(100, 'x') + std::string(412, '\0'), false, "E no magic number"},
      {"only directories", directory("a/") + directory("b/") + kEnd, false, "E no magic number"},
      {"only directories, then the end of the stream", directory("a/"), false, "E unexpected eof"},
      {"a header cut short", one + file("b.txt", "b").substr(0, 300), false, "E unexpected eof"},
      {"cut in a skipped entry's data", one + special("link", '1', std::string(2000, 'l')).substr(0, 1500), false,
       "E unexpected eof"},
      {"cut in a global header's data", one + paxHeader(std::string(900, 'g'), 'g').substr(0, 800), false,
       "E unexpected eof"},
      {"a file's padding missing", one.substr(0, 513), true, nullptr},
      {"a header without magic after a file", one + std::string(512, 'x') + kEnd, false, "E no magic number"},
      {"a long name without its entry", one + longName(std::string(150, 'n')) + kEnd, false,
       "E long name or pax header without an entry"},
      {"a pax header without its entry, then the end of the stream", one + paxHeader(paxRecord("path", "p")), false,
       "E unexpected eof"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    EXPECT_EQ(untar(c.data, r), c.ok) << r.all();
    // Rows that succeed have no expected message, marked by a null pointer.
    if (c.line) EXPECT_TRUE(r.has(c.line)) << r.all();
    if (c.ok) EXPECT_EQ(r.files["a.txt"], "a");
  }
}

TEST(Untar, AfterTheEndBlockTheStreamIsReadToItsEnd) {
  MemorySource source{file("a.txt", "a") + kEnd + std::string(8192, '\0')};
  Recorder r;
  ASSERT_TRUE(untar(source, r));
  EXPECT_EQ(source.at, source.data.size()) << "the gzip trailer is checked by reading it";
  MemorySource failing{file("a.txt", "a") + kEnd + std::string(8192, '\0')};
  // The file and the end blocks take 2048 bytes, so the fault lies halfway through the trailing
  // zeros. The file is complete by then, yet the whole run must still fail.
  failing.failAt = 2048 + 4096;
  Recorder f;
  EXPECT_FALSE(untar(failing, f));
  EXPECT_TRUE(f.has("E gzread failed")) << f.all();
}

TEST(Untar, ReadFailuresAndShortData) {
  MemorySource failing{file("a.txt", std::string(1000, 'a')) + kEnd};
  // Falls inside the first header, so the failure comes before any entry is known.
  failing.failAt = 100;
  Recorder r;
  EXPECT_FALSE(untar(failing, r));
  EXPECT_TRUE(r.has("E gzread failed")) << r.all();

  // zlib reads ahead: a damaged stream can fail inside a file's data.
  MemorySource inData{file("a.txt", std::string(1000, 'a')) + kEnd};
  // The header is read in full and the first read of data fails, which is why the count below is 0
  // of 1000.
  inData.failAt = 900;
  Recorder d;
  EXPECT_FALSE(untar(inData, d));
  EXPECT_EQ(d.lines, (std::vector<std::string>{"E gzread failed", "E sizes don't match: 0, 1000", "E extract file failed"}));

  Recorder s;
  // The second file's 5000 bytes are padded to 5120. Cutting 2048 off the end leaves 3072 of them,
  // with no read error to explain the gap.
  std::string archive = file("a.txt", "a") + file("big.bin", std::string(5000, 'z'));
  EXPECT_FALSE(untar(archive.substr(0, archive.size() - 2048), s));
  EXPECT_TRUE(s.has("E sizes don't match: 3072, 5000")) << s.all();
  EXPECT_TRUE(s.has("E extract file failed")) << s.all();

  Recorder w;
  // The stream is sound here and only the writing side refuses, which has to stop the extraction
  // as well.
  w.failWrites = true;
  EXPECT_FALSE(untar(file("a.txt", "a") + kEnd, w));
  EXPECT_TRUE(w.has("E stream error"));
  EXPECT_TRUE(w.has("E extract file failed"));
}

TEST(Untar, ARegularEntryEndingInASlashIsAFolder) {
  Recorder r;
  // Both spellings of a regular file are covered, type "0" and the old zero byte.
  ASSERT_TRUE(untar(file("lib/", "") + file("old/", "", '\0') + file("lib/a.txt", "a") + kEnd, r)) << r.all();
  EXPECT_EQ(r.directories, (std::vector<std::string>{"lib", "old"}));
  EXPECT_EQ(r.order, std::vector<std::string>{"lib\\a.txt"});
}

TEST(Untar, AZeroSizeFileSkipsNoPadding) {
  Recorder r;
  // Padding computed as 512 minus the remainder would be a whole block for an empty file and would
  // swallow the header of the next entry.
  ASSERT_TRUE(untar(file("empty", "") + file("next", "n") + kEnd, r)) << r.all();
  EXPECT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files["next"], "n");
}

TEST(Untar, SizesThatAreNotPlainOctalAreRefused) {
  // Puts the doubtful size into an otherwise correct header with a matching checksum, so nothing
  // but the size can be the reason for a refusal. No data follows the header yet.
  auto withSize = [](const std::string& field) {
    Header h;
    h.name = "bad.bin";
    h.sizeField = field;
    return file("a.txt", "a") + header(h) + kEnd;
  };
  std::string base256(12, '\0');
  base256[0] = '\x80';
  base256[11] = '\x03';
  std::string negative(12, '\xFF');
  std::string huge(12, '\0');
  huge[0] = '\x80';
  // Seven bytes follow this one, so the value is 256^7, or 2^56.
  huge[4] = '\x01';
  // Octal 17777777000 is 2147483136, below the 0x7FFFFFFF that the size test accepts by itself. It
  // is refused here too: 1536 bytes stand before this entry's data, so its end would lie beyond
  // that limit.
  struct {
    std::string field;
    bool ok;
    const char* line;
  } cases[] = {
      {"0000001x000 ", false, "E size of bad.bin is not an octal number"},
      {"-0000000003 ", false, "E size of bad.bin is negative"},
      {negative, false, "E size of bad.bin is negative"},
      {"77777777777 ", false, "E size of bad.bin is beyond what the archive can hold"},
      {huge, false, "E size of bad.bin is beyond what the archive can hold"},
      {"17777777000 ", false, "E size of bad.bin is beyond what the archive can hold"},
      {"          3 ", true, nullptr},
      {base256, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Recorder r;
    std::string archive = withSize(c.field);
    // Both accepted rows mean size 3, so their data is slipped in between the header and the end
    // blocks.
    if (c.ok) archive.insert(archive.size() - kEnd.size(), padded("abc"));
    EXPECT_EQ(untar(archive, r), c.ok) << r.all();
    if (c.line) EXPECT_TRUE(r.has(c.line)) << r.all();
    if (c.ok) EXPECT_EQ(r.files["bad.bin"], "abc");
    // A refused size has to be noticed before the file is created, not after an empty one exists.
    if (!c.ok) EXPECT_EQ(r.files.count("bad.bin"), 0u);
  }
}

TEST(Untar, AHeaderWithAWrongChecksumStops) {
  std::string bad = file("b.txt", "b");
  // Changes one byte of the name after the checksum was stored. The first file takes two blocks,
  // so the damaged header starts at offset 1024.
  bad[1] ^= 0x20;
  Recorder r;
  EXPECT_FALSE(untar(file("a.txt", "a") + bad + kEnd, r));
  EXPECT_TRUE(r.has("E checksum of the tar header at offset 1024 does not match")) << r.all();
  EXPECT_EQ(r.files.size(), 1u);
}

TEST(Untar, LinksAndSpecialEntriesAreSkippedWithTheirDataAndLogged) {
  Recorder r;
  // The volume label carries ten bytes of data. Unless its padded block is skipped too, the reader
  // would take the label for a header and never reach z.txt.
  ASSERT_TRUE(untar(file("a.txt", "a") + special("bin/java", '2', "", "java.exe") +
                        special("bin/hard.exe", '1', "", "bin/java.exe") + special("fifo", '6') +
                        special("dev", '3') + special("volume", 'V', "label data") + file("z.txt", "after") + kEnd,
                    r))
      << r.all();
  EXPECT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files["z.txt"], "after");
  for (const char* line : {"I skipping link bin\\java", "I skipping link bin\\hard.exe", "I skipping fifo (type 6)",
                           "I skipping dev (type 3)", "I skipping volume (type V)"})
    EXPECT_TRUE(r.has(line)) << line << "\n" << r.all();
}

// A sparse entry's data holds only the file's non-zero parts: skipped, the
// runtime would lack the file; written, the file would be wrong.
TEST(Untar, SparseFilesAreRefused) {
  // Type "S", and GNU tar's pax forms: sparse records before a regular entry,
  // which for format 1.0 has a made-up path and the real name in its own record.
  std::string data(700, 's');
  // The refused entry stands between two ordinary files. The row without data shows that the type
  // alone is enough, and the pax 1.0 row must be reported under its real name, not the made-up
  // path.
  struct {
    const char* what;
    std::string entry;
    const char* name;
  } cases[] = {
      {"type S", special("lib/sparse.bin", 'S', data), "lib\\sparse.bin"},
      {"type S without data", special("lib/sparse.bin", 'S'), "lib\\sparse.bin"},
      {"pax 0.0", paxHeader(paxRecord("GNU.sparse.size", "4096") + paxRecord("GNU.sparse.map", "0,700")) +
                      file("lib/sparse.bin", data),
       "lib\\sparse.bin"},
      {"pax 1.0", paxHeader(paxRecord("GNU.sparse.major", "1") + paxRecord("GNU.sparse.name", "lib/real.bin") +
                            paxRecord("path", "./GNUSparseFile.0/real.bin")) +
                      file("./GNUSparseFile.0/real.bin", data),
       "lib\\real.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    EXPECT_FALSE(untar(file("a.txt", "a") + c.entry + file("z.txt", "after") + kEnd, r));
    EXPECT_EQ(r.lines, (std::vector<std::string>{std::string("E entry ") + c.name +
                                                     " is a sparse file, which cannot be extracted",
                                                 "E extract file failed"}));
    // Only the file before the sparse entry is there; the one behind it is never reached.
    EXPECT_EQ(r.files.size(), 1u) << r.all();
  }
}

TEST(Untar, GnuLongNamesApplyToTheNextEntryOnly) {
  // The path has 223 characters, far beyond the 100 of the name field.
  std::string deep = "jre/lib/" + std::string(120, 'd') + "/" + std::string(90, 'f') + ".jar";
  Recorder r;
  // The "K" entry holds a long link target. It must be consumed without being taken for a name:
  // the link keeps its own, and plain.txt shows that the first long name was used up.
  ASSERT_TRUE(untar(longName(deep) + file("short-in-header", "long") + longName("ignored/link", 'K') +
                        special("a-link", '2', "", "") + file("plain.txt", "plain") + kEnd,
                    r))
      << r.all();
  std::string expected = deep;
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(r.files[expected], "long");
  EXPECT_EQ(r.files["plain.txt"], "plain");
  EXPECT_EQ(r.files.count("short-in-header"), 0u);
  EXPECT_TRUE(r.has("I skipping link a-link"));
}

TEST(Untar, PaxPathAndSizeApplyToTheNextEntryGlobalHeadersAreSkipped) {
  // The data is 1300 bytes, stored in three blocks, while the header says 0. A reader that trusted
  // the header would look for the next header inside this content.
  std::string name = std::string(150, 'p') + "/x.bin";
  std::string content(1300, 'c');
  Header h;
  h.name = "truncated-name";
  h.size = 0;  // the pax size stands for the header's
  Recorder r;
  ASSERT_TRUE(untar(paxHeader(paxRecord("comment", "g"), 'g') + file("a.txt", "a") +
                        paxHeader(paxRecord("path", name) + paxRecord("size", "1300")) + header(h) + padded(content) +
                        file("b.txt", "b") + kEnd,
                    r))
      << r.all();
  EXPECT_EQ(r.files[std::string(150, 'p') + "\\x.bin"], content);
  EXPECT_EQ(r.files["b.txt"], "b");
  EXPECT_EQ(r.files.count("truncated-name"), 0u);
  EXPECT_EQ(r.files.size(), 3u);

  Recorder both;
  // With both kinds of long name before one entry, the pax path wins.
  ASSERT_TRUE(untar(longName("from-gnu") + paxHeader(paxRecord("path", "from-pax")) + file("header", "x") + kEnd, both));
  EXPECT_EQ(both.files.count("from-pax"), 1u) << both.all();

  // The first row is not a record at all; the second is well formed but gives an impossible size.
  // Either must stop the run before y is written.
  for (std::string bad : {paxHeader("garbage"), paxHeader(paxRecord("size", "99999999999")) + file("x", "")}) {
    Recorder b;
    EXPECT_FALSE(untar(file("a.txt", "a") + bad + file("y", "y") + kEnd, b));
    EXPECT_TRUE(b.has("E bad pax header") || b.has("E size of y is beyond what the archive can hold") ||
                b.has("E size of x is beyond what the archive can hold"))
        << b.all();
    EXPECT_EQ(b.files.count("y"), 0u);
  }
  Recorder huge;
  // One byte over the limit. The content is not a valid record either, so the message about the
  // size shows that the length is judged before the records are parsed.
  EXPECT_FALSE(untar(file("a.txt", "a") + paxHeader(std::string(kTarPaxLimit + 1, 'x')) + kEnd, huge));
  EXPECT_TRUE(huge.has("E pax header of 65537 bytes is beyond the limit")) << huge.all();
  Recorder longLong;
  EXPECT_FALSE(untar(file("a.txt", "a") + longName(std::string(kTarNameLimit + 1, 'n')) + kEnd, longLong));
  EXPECT_TRUE(longLong.has("E long name of 8193 bytes is beyond the limit")) << longLong.all();
}

TEST(Untar, UstarPrefixJoinsTheName) {
  Header h;
  h.name = "java.exe";
  // The prefix is 144 characters long, so the joined name of 153 would not fit the name field.
  h.prefix = "jre/" + std::string(140, 'q');
  h.size = 2;
  Recorder r;
  ASSERT_TRUE(untar(header(h) + padded("ok") + kEnd, r)) << r.all();
  EXPECT_EQ(r.files["jre\\" + std::string(140, 'q') + "\\java.exe"], "ok");
}

TEST(Untar, HostileNamesStopBeforeAnythingIsWritten) {
  // Names are checked for folders and links as well as for files. A skipped link is remembered: a
  // later entry with its name or below it is refused, whatever the case. Two names collide if
  // Windows would see one file, so "lib/a. " and "lib/a" do. Bytes that are not UTF-8 appear in
  // the log as \x escapes.
  struct {
    std::string archive;
    const char* line;
  } cases[] = {
      {file("../evil.txt", "x"), "E entry name ../evil.txt leaves the JRE directory"},
      {file("bin/../../evil.txt", "x"), "E entry name bin/../../evil.txt leaves the JRE directory"},
      {file("/tmp/evil.txt", "x"), "E entry name /tmp/evil.txt leaves the JRE directory"},
      {file("C:/evil.txt", "x"), "E entry name C:/evil.txt leaves the JRE directory"},
      {file("C:evil.txt", "x"), "E entry name C:evil.txt leaves the JRE directory"},
      {file("a:b", "x"), "E entry name a:b leaves the JRE directory"},
      {file("bin/CON.txt", "x"), "E entry name bin/CON.txt is a reserved device name"},
      {directory("../up/"), "E entry name ../up/ leaves the JRE directory"},
      {special("../link", '2'), "E entry name ../link leaves the JRE directory"},
      {file("./.", "x"), "E entry name ./. is empty"},
      {longName("../long/evil") + file("x", "x"), "E entry name ../long/evil leaves the JRE directory"},
      {paxHeader(paxRecord("path", std::string("a\0b", 3))) + file("x", "x"), "E entry name a"},
      {file("bin/Java.exe", "x") + file("BIN/java.EXE", "y"),
       "E entry name BIN\\java.EXE differs only in case from bin\\Java.exe"},
      {file("lib/a. ", "x") + file("lib/a", "y"), "E entry name lib\\a differs only in case from lib\\a. "},
      {special("bin/java.exe", '2', "", "/etc/passwd") + file("bin/java.exe", "y"),
       "E entry name bin\\java.exe is also the name of a link"},
      {special("lib", '2', "", "/etc") + file("lib/passwd", "y"), "E entry name lib\\passwd lies below the link lib"},
      {special("Lib", '2', "", "/etc") + file("lib/passwd", "y"), "E entry name lib\\passwd lies below the link Lib"},
      {file("lib/caf\xE9.txt", "x"), "E entry name lib/caf\\xE9.txt is not valid UTF-8"},
      {longName("lib/long\xE9") + file("x", "x"), "E entry name lib/long\\xE9 is not valid UTF-8"},
      {paxHeader(paxRecord("path", "\xC0\xAE\xC0\xAE/evil")) + file("x", "x"),
       "E entry name \\xC0\\xAE\\xC0\\xAE/evil is not valid UTF-8"},
      {paxHeader(paxRecord("path", "bin\xED\xA0\x80")) + file("x", "x"), "E entry name bin\\xED\\xA0\\x80 is not valid UTF-8"},
      {file("lib/Caf\xC3\xA9.txt", "x") + file("LIB/CAF\xC3\x89.TXT", "y"),
       "E entry name LIB\\CAF\xC3\x89.TXT differs only in case from lib\\Caf\xC3\xA9.txt"},
      {file("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "x") + file("\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B", "y"),
       "E entry name \xD0\xA4\xD0\x90\xD0\x99\xD0\x9B differs only in case from \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"},
      {special("\xC3\x85lib", '2', "", "/etc") + file("\xC3\xA5lib/passwd", "y"),
       "E entry name \xC3\xA5lib\\passwd lies below the link \xC3\x85lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Recorder r;
    EXPECT_FALSE(untar(file("first.txt", "1") + c.archive + file("last.txt", "z") + kEnd, r));
    bool found = false;
    // Compares just the beginning of each line, which the row with a zero byte in its name relies
    // on: its expected text stops at the "a".
    for (const std::string& line : r.lines) found = found || line.compare(0, std::strlen(c.line), c.line) == 0;
    EXPECT_TRUE(found) << r.all();
    ASSERT_FALSE(r.lines.empty());
    // The specific reason comes first and the general failure closes the log.
    EXPECT_EQ(r.lines.back(), "E extract file failed") << r.all();
    EXPECT_EQ(r.files.count("last.txt"), 0u);
    // In rows that need two entries to collide, the first one is harmless and has been written by
    // then. These names are allowed, and anything else means that a refused entry got through.
    for (const auto& f : r.files)
      EXPECT_TRUE(f.first == "first.txt" || f.first == "bin\\Java.exe" || f.first == "lib\\a. " ||
                  f.first == "lib\\Caf\xC3\xA9.txt" || f.first == "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB")
          << f.first;
  }
  Recorder same;
  // Only spellings that differ are a collision; an exact repetition is an ordinary update of the
  // file.
  EXPECT_TRUE(untar(file("twice.txt", "1") + file("twice.txt", "2") + kEnd, same)) << "the later copy wins, as in tar";
  EXPECT_EQ(same.files["twice.txt"], "2");
  // Letters without a case of their own are not folded onto others.
  Recorder distinct;
  // The division and multiplication signs are 0x20 apart, as upper and lower case letters are in
  // that range, so folding by simple arithmetic would merge them. Sharp s must not be expanded to
  // "ss".
  EXPECT_TRUE(untar(file("\xC3\x9F", "sharp s") + file("ss", "ss") + file("\xC3\xB7", "division") +
                        file("\xC3\x97", "multiplication") + kEnd,
                    distinct))
      << distinct.all();
  EXPECT_EQ(distinct.files.size(), 4u);
}

// ---------------------------------------------------------------- archives made by tar and bsdtar

// A runtime-like tree: deep folders, names beyond 100 characters, empty files
// and folders, a symbolic link and a hard link. Returns the files that the
// reader must produce (link names excluded) and the folders.
struct Tree {
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::vector<std::string> links;
};

// Enough to match the reader's names, because the tree's own names have no "." parts or doubled
// slashes.
std::string windowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Builds the tree on disk and the expected result side by side. Without longNames the parts stay
// short enough for the ustar format, though one path still has 109 characters and must be split
// between prefix and name.
Tree makeTree(const std::string& home, bool longNames) {
  Tree t;
  // Writes the file and records the same content under the name the reader will report. It relies
  // on writeFile to make missing parent folders.
  auto add = [&](const std::string& name, const std::string& content) {
    writeFile(home + "/" + name, content);
    t.files[windowsPath(name)] = content;
  };
  std::string blob(200000, '\0');
  // A repeatable pattern computed from the index; the file spans 391 blocks.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
  add("bin/java.exe", "MZ stand-in java");
  add("bin/client/jvm.dll", blob);
  // The sizes sit on both sides of a block border: 512 bytes need no padding, the next file's 513
  // need 511.
  add("lib/rt.jar", std::string(512, 'r'));
  add("lib/ext/localedata.jar", std::string(513, 'l'));
  add("lib/empty.properties", "");
  add("lib/security/policy/unlimited/deeper/still/deeper/local_policy.jar", "policy");
  std::string longDir = "lib/" + std::string(longNames ? 110 : 60, 'd');
  add(longDir + "/" + std::string(longNames ? 95 : 40, 'f') + ".txt", "long");
  add("legal/java.base/" + std::string(longNames ? 101 : 30, 'L'), "legal");
  // Names beyond ASCII, which the tools store as the file system's UTF-8 bytes.
  add("lib/caf\xC3\xA9/na\xC3\xAFve.txt", "utf-8");
  std::string accents;
  // Field widths count bytes, not characters: 60 accented letters already take 120.
  for (int i = 0; i < (longNames ? 60 : 20); ++i) accents += "\xC3\xA9";
  add("legal/" + accents + ".txt", "accents");
  // No file lies in these folders, so add() would never create them.
  std::system(("mkdir -p '" + home + "/lib/empty/dir'").c_str());
  // Parents are listed one by one, because the tools store an entry for each folder on the way
  // down. The root of the tree is left out, as the reader does not report it.
  for (const char* d : {"bin", "bin\\client", "lib", "lib\\ext", "lib\\security", "lib\\security\\policy",
                        "lib\\security\\policy\\unlimited", "lib\\security\\policy\\unlimited\\deeper",
                        "lib\\security\\policy\\unlimited\\deeper\\still",
                        "lib\\security\\policy\\unlimited\\deeper\\still\\deeper", "lib\\empty", "lib\\empty\\dir",
                        "legal", "legal\\java.base", "lib\\caf\xC3\xA9"})
    t.directories.insert(d);
  t.directories.insert(windowsPath(longDir));
  // The links are made after the files. The hard link shares the content of rt.jar, and a tool
  // stores such content once and the second name as a link.
  std::system(("ln -s java.exe '" + home + "/bin/javaw.exe'").c_str());
  std::system(("ln '" + home + "/lib/rt.jar' '" + home + "/lib/rt-hard.jar'").c_str());
  t.links = {"bin\\javaw.exe", "lib\\rt-hard.jar"};
  return t;
}

struct ToolCase {
  const char* name;
  const char* command;  // %s: the archive, then the folder
  // False for the ustar rows, whose name field cannot hold a single part of more than 100 bytes.
  bool longNames;
};

// GoogleTest finds this by its argument type and prints the name; otherwise it would dump the
// struct's bytes.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class RealArchives : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RealArchives, AreReadWholeLinksSkipped) {
  const ToolCase& c = GetParam();
  ScratchDir scratch;
  std::string home = scratch.path() + "/home";
  Tree tree = makeTree(home, c.longNames);
  std::string archive = scratch.path() + "/jre.tar.gz";
  char command[2048];
  // The commands choose their arguments by position, %1$s for the archive and %2$s for the folder,
  // because they mention the folder first.
  std::snprintf(command, sizeof command, c.command, archive.c_str(), home.c_str());
  // A tool that is not installed also gives a non-zero status, so the test fails rather than
  // passing without an archive.
  ASSERT_EQ(std::system(command), 0) << command;

  Recorder r;
  ASSERT_TRUE(untarGzipFile(archive, r)) << r.all();
  // Comparing the whole maps finds surplus files as well as missing or altered ones.
  EXPECT_EQ(r.files, tree.files);
  // Put into a set because the order of the folders depends on how the tool walked the tree.
  std::set<std::string> directories(r.directories.begin(), r.directories.end());
  EXPECT_EQ(directories, tree.directories);
  // The hard link's name is whichever of the two names the tool stored second.
  int skipped = 0;
  // Counts the lines that start with these 15 characters: one for the symbolic link and one for
  // the hard link.
  for (const std::string& line : r.lines) skipped += line.compare(0, 15, "I skipping link") == 0;
  EXPECT_EQ(skipped, 2) << r.all();
  EXPECT_TRUE(r.has("I skipping link bin\\javaw.exe")) << r.all();
  for (const std::string& line : r.lines) EXPECT_NE(line[0], 'E') << line;
}

// Both tools run with their default and their named formats. One row lists the folders by name, so
// its entries lack the leading "./" of the others. The suffixes use letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Tools, RealArchives,
    ::testing::Values(
        ToolCase{"gnu_ustar", "tar --format=ustar -C '%2$s' -czf '%1$s' .", false},
        ToolCase{"gnu_gnu", "tar --format=gnu -C '%2$s' -czf '%1$s' .", true},
        ToolCase{"gnu_pax", "tar --format=pax -C '%2$s' -czf '%1$s' .", true},
        ToolCase{"gnu_default_no_dot", "cd '%2$s' && tar -czf '%1$s' bin lib legal", true},
        ToolCase{"bsdtar", "bsdtar -C '%2$s' -czf '%1$s' .", true},
        ToolCase{"bsdtar_ustar", "bsdtar --format ustar -C '%2$s' -czf '%1$s' .", false},
        ToolCase{"bsdtar_pax", "bsdtar --format pax -C '%2$s' -czf '%1$s' .", true}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// GNU tar's sparse files: type "S" in its own format, GNU.sparse records in pax.
TEST(RealSparseArchives, AreRefused) {
  struct {
    const char* format;
    const char* line;
  } cases[] = {
      {"gnu", "E entry lib\\sparse.bin is a sparse file, which cannot be extracted"},
      {"pax", "E entry lib\\sparse.bin is a sparse file, which cannot be extracted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ScratchDir scratch;
    std::string home = scratch.path() + "/home";
    writeFile(home + "/a.txt", "a");
    writeFile(home + "/lib/z.txt", "z");
    // Two MiB with four bytes of data in the middle: a hole on either side.
    std::string sparse = home + "/lib/sparse.bin";
    // truncate sets the length without writing data, and dd puts four bytes at 1 MiB. bs=1 makes
    // seek count bytes, and conv=notrunc keeps dd from cutting the file off behind them.
    ASSERT_EQ(std::system(("truncate -s 2M '" + sparse + "' && printf data | dd of='" + sparse +
                           "' bs=1 seek=1048576 conv=notrunc status=none").c_str()),
              0);
    std::string archive = scratch.path() + "/sparse.tar.gz";
    // The files are named in this order so that z.txt follows the sparse one and its absence
    // proves that the run stopped there.
    ASSERT_EQ(std::system(("tar --sparse --format=" + std::string(c.format) + " -C '" + home + "' -czf '" + archive +
                           "' a.txt lib/sparse.bin lib/z.txt")
                              .c_str()),
              0);
    Recorder r;
    EXPECT_FALSE(untarGzipFile(archive, r)) << r.all();
    EXPECT_TRUE(r.has(c.line)) << r.all();
    EXPECT_EQ(r.files.count("lib\\z.txt"), 0u);
    EXPECT_EQ(r.files.count("lib\\sparse.bin"), 0u);
  }
}

std::string gzipped(const std::string& data, const ScratchDir& scratch) {
  std::string path = scratch.path() + "/gzipped.gz";
  gzFile out = gzopen(path.c_str(), "wb");
  gzwrite(out, data.data(), static_cast<unsigned>(data.size()));
  // Closing writes the remaining data and the trailer, so the file is complete only after this and
  // must not be read earlier.
  gzclose(out);
  return readFile(path);
}

// A gzip stream cut anywhere reads as a failure, never as a complete archive.
TEST(GzipStream, ATruncatedOrDamagedStreamFails) {
  ScratchDir scratch;
  std::string home = scratch.path() + "/home";
  writeFile(home + "/a.txt", std::string(3000, 'a'));
  writeFile(home + "/b.txt", "b");
  std::string archive = scratch.path() + "/whole.tar.gz";
  ASSERT_EQ(std::system(("tar -C '" + home + "' -czf '" + archive + "' a.txt b.txt").c_str()), 0);
  const std::string whole = readFile(archive);
  // The last 8 bytes of a gzip file are the CRC and the length. The third row replaces the first
  // four and keeps the length, so only the CRC is wrong. In the last row the gzip layer is intact
  // and the fault is in the tar data: 3000 bytes are a header and 2488 of 5000.
  struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"without its trailer", whole.substr(0, whole.size() - 8)},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"with a wrong CRC", whole.substr(0, whole.size() - 8) + std::string("\x01\x02\x03\x04", 4) +
                               whole.substr(whole.size() - 4)},
      {"whole, around a tar stream cut in a skipped entry's data",
       gzipped(file("a.txt", "a") + special("link", '1', std::string(5000, 'l')).substr(0, 3000), scratch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = scratch.path() + "/damaged.tar.gz";
    // Each row overwrites the same file, since the reader under test takes a path rather than
    // bytes.
    writeFile(path, c.data);
    Recorder r;
    EXPECT_FALSE(untarGzipFile(path, r)) << r.all();
  }
}

}  // namespace
