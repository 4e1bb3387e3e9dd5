// Payload copying, single-file extraction and temporary names on real files,
// pipes and directories.
#include "media/extraction.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "base/config_store.h"
#include "base/launch_context.h"
#include "base/win_handles.h"
#include "media/payload_format.h"
#include "media/temp_files.h"
#include "tests/support/test_files.h"
#include "tests/win32/win32_support.h"

namespace {

// A linear congruential generator whose uint32_t seed wraps modulo 2^32. Equal arguments give
// equal bytes, so a failure repeats, and the sequence does not recur at chunk distance, so a chunk
// copied twice or out of order shows up.
std::string patternBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// XOR with one constant undoes itself, so the same helper builds stored input from plain content
// and the expected output from stored input.
std::string scrambled(std::string bytes) {
  for (char& b : bytes) b = static_cast<char>(b ^ payload::kScrambleByte);
  return bytes;
}

bool isDirectory(const std::string& path) {
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them. Without the first
  // comparison a missing path would count as a directory.
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE openRead(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE openWrite(const std::string& path) {
  // Share mode 0 keeps everyone else out while the handle is open, so a test must close its output
  // before reading it back.
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// Moving by 0 from the current place reports the position without changing it. Only the low 32
// bits come back, which is enough for files of this size.
uint32_t position(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_CURRENT); }

// --- copyPayloadBytes -------------------------------------------------------

struct CopyCase {
  size_t available;  // bytes in the input file
  int64_t count;     // bytes asked for
  bool descramble;
  ExtractResult result;
  size_t copied;  // bytes that reach the output
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case instead of
// the struct's raw bytes.
void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << "available " << c.available << ", count " << c.count << (c.descramble ? ", descramble" : "");
}

class CopyPayloadBytes : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyPayloadBytes, CopiesAcrossChunkBoundariesAndStopsAtTheEnd) {
  const CopyCase& c = GetParam();
  ScratchDir dir;
  std::string input = patternBytes(c.available, 7);
  writeFile(dir.file("in"), input);
  {
    // The inner scope closes both handles before the output is compared; openWrite shares the file
    // with nobody.
    KernelHandle in(openRead(dir.file("in")));
    KernelHandle out(openWrite(dir.file("out")));
    ASSERT_TRUE(in) << GetLastError();
    ASSERT_TRUE(out) << GetLastError();
    EXPECT_EQ(copyPayloadBytes(in.get(), out.get(), c.count, c.descramble), c.result);
    // After a read failure the position cannot equal the count, because the input was shorter than
    // that: 8209 bytes against 16384 asked for.
    if (c.result == ExtractResult::Ok) {
      EXPECT_EQ(position(in.get()), c.count) << "reads past the count";
    }
  }
  // What arrived before a failure must still be in the output. With 8209 bytes available and 16384
  // wanted, all 8209 are expected.
  std::string expected = input.substr(0, c.copied);
  if (c.descramble) expected = scrambled(expected);
  EXPECT_EQ(readFile(dir.file("out")), expected);
}

// The sizes sit just below, on and just above 8192. The case that stops early asks for 24581 of
// 24676 bytes, so 95 must stay unread.
INSTANTIATE_TEST_SUITE_P(Cases, CopyPayloadBytes,
                         testing::Values(CopyCase{10, 0, true, ExtractResult::Ok, 0},
                                         CopyCase{1, 1, true, ExtractResult::Ok, 1},
                                         CopyCase{8191, 8191, true, ExtractResult::Ok, 8191},
                                         CopyCase{8192, 8192, false, ExtractResult::Ok, 8192},
                                         CopyCase{8193, 8193, true, ExtractResult::Ok, 8193},
                                         // stops at the count, the rest stays unread
                                         CopyCase{3 * 8192 + 100, 3 * 8192 + 5, true, ExtractResult::Ok, 3 * 8192 + 5},
                                         // the input ends inside the count: read failure
                                         CopyCase{0, 1, true, ExtractResult::ReadFailed, 0},
                                         CopyCase{8192 + 17, 2 * 8192, true, ExtractResult::ReadFailed, 8192 + 17}));

struct PipeWriter {
  KernelHandle write;  // closed when all is written: the reader then sees the end
  std::string bytes;
  // Must be above zero, or the loop in run would not advance. The last piece may be shorter: 50000
  // bytes in pieces of 777 make 64 full writes and one of 272.
  size_t piece;
  static DWORD WINAPI run(void* self) {
    auto* w = static_cast<PipeWriter*>(self);
    for (size_t at = 0; at < w->bytes.size(); at += w->piece) {
      DWORD n = 0;
      DWORD len = static_cast<DWORD>(std::min(w->piece, w->bytes.size() - at));
      // A full pipe blocks this call until the reader takes something out. If the read end is gone
      // the call fails, and the loop ends.
      if (!WriteFile(w->write.get(), w->bytes.data() + at, len, &n, nullptr)) break;
      Sleep(0);
    }
    // The test still holds this struct while it copies, so the handle would otherwise stay open
    // and a reader wanting 60000 bytes would wait forever after 50000.
    w->write.reset();
    return 0;
  }
};

// A pipe hands out whatever has arrived: short reads must continue, and the
// writer's end closing early is a read failure, not success.
TEST(CopyPayloadBytesPipe, ShortReadsContinueAndAClosedPipeFails) {
  struct {
    size_t sent;
    int64_t count;
    ExtractResult result;
  } cases[] = {{50000, 50000, ExtractResult::Ok}, {50000, 60000, ExtractResult::ReadFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ScratchDir dir;
    KernelHandle readEnd;
    PipeWriter writer{KernelHandle(), patternBytes(c.sent, 3), 777};
    // The pipe must exist before the thread starts using its write end. Its suggested buffer of
    // 4096 is far below the 50000 bytes sent, so writing and copying have to run at the same time.
    ASSERT_TRUE(CreatePipe(readEnd.put(), writer.write.put(), nullptr, 4096));
    KernelHandle thread(CreateThread(nullptr, 0, PipeWriter::run, &writer, 0, nullptr));
    ASSERT_TRUE(thread) << GetLastError();
    {
      KernelHandle out(openWrite(dir.file("out")));
      EXPECT_EQ(copyPayloadBytes(readEnd.get(), out.get(), c.count, true), c.result);
    }
    // The thread works on a pointer to the local writer, so it has to be finished before this
    // iteration destroys that object.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
    // Both cases expect all 50000 bytes, also the one that reports a failure.
    EXPECT_EQ(readFile(dir.file("out")), scrambled(writer.bytes));
  }
}

TEST(CopyPayloadBytesWrite, AFailedWriteGivesTwo) {
  ScratchDir dir;
  writeFile(dir.file("in"), patternBytes(20000, 1));
  // openRead opens only what exists, so the file has to be created first.
  writeFile(dir.file("readonly"), "");
  KernelHandle in(openRead(dir.file("in")));
  KernelHandle out(openRead(dir.file("readonly")));  // a handle without write access
  EXPECT_EQ(copyPayloadBytes(in.get(), out.get(), 20000, true), ExtractResult::WriteFailed);
}

// --- extractFile ------------------------------------------------------------

std::string sizeField(int64_t size) {
  std::string bytes(8, '\0');
  // Lowest byte first: 20000 is 0x4E20 and gives 20 4E followed by six zero bytes. The unsigned
  // cast makes a negative size shift in zeros: -5 gives FB and seven times FF.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(size) >> (8 * i));
  return bytes;
}

TEST(ExtractFile, RestoresTheContentAndLeavesThePositionAfterIt) {
  ScratchDir dir;
  std::string content = patternBytes(20000, 11);
  std::string stored = sizeField(static_cast<int64_t>(content.size())) + scrambled(content);
  stored.push_back(0x42);  // whatever follows belongs to the next file
  writeFile(dir.file("media"), stored);
  KernelHandle media(openRead(dir.file("media")));
  EXPECT_EQ(extractFile(media.get(), dir.file("restored.jar")), ExtractResult::Ok);
  // 8 bytes of size plus 20000 of content: position 20008 in a file of 20009 bytes. The next
  // extraction would start at the extra byte.
  EXPECT_EQ(position(media.get()), 8u + content.size());
  EXPECT_EQ(readFile(dir.file("restored.jar")), content);
}

TEST(ExtractFile, ASizeThatIsNotPositiveCreatesNoFile) {
  for (int64_t size : {int64_t{0}, int64_t{-5}}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    std::string stored = sizeField(size);
    stored.push_back(1);
    writeFile(dir.file("media"), stored);
    KernelHandle media(openRead(dir.file("media")));
    EXPECT_EQ(extractFile(media.get(), dir.file("empty.txt")), ExtractResult::Ok);
    // Only the size field is consumed, so the byte behind it is left for whatever is read next.
    EXPECT_EQ(position(media.get()), 8u);
    EXPECT_FALSE(pathExists(dir.file("empty.txt")));
  }
}

TEST(ExtractFile, ContentCutShortGivesOneAndReleasesTheFile) {
  ScratchDir dir;
  // The size promises 30000 bytes but 1000 follow. They need no scrambling, since the test never
  // compares the content.
  std::string stored = sizeField(30000) + patternBytes(1000, 5);
  writeFile(dir.file("media"), stored);
  KernelHandle media(openRead(dir.file("media")));
  EXPECT_EQ(extractFile(media.get(), dir.file("cut.bin")), ExtractResult::ReadFailed);
  // Closed again, so that the exit can remove it with the temporary directory.
  EXPECT_TRUE(DeleteFileA(dir.file("cut.bin").c_str()));
}

// --- temporary names --------------------------------------------------------

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // test paths are ASCII
}

TEST(TempFiles, BaseIsTheTempPathAndNamesLandInIt) {
  ScratchDir dir;
  const auto tmp = scopedVariable(L"TMP", widen(dir.path()).c_str());
  std::string base = baseTempPath();
  EXPECT_EQ(base, dir.path() + "\\");

  std::string first = newTempFileName();
  std::string second = newTempFileName();
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    // Only the folder and the three letters are fixed; what follows them is left open.
    EXPECT_EQ(name.compare(0, base.size() + 3, base + "rnd"), 0);
    ASSERT_TRUE(pathExists(name));
    EXPECT_FALSE(isDirectory(name));
    EXPECT_TRUE(readFile(name).empty());
  }
  EXPECT_EQ(processFileName(4711), base + "rndl_p4711.tmp");
}

TEST(TempFiles, AMissingTempFolderIsCreated) {
  ScratchDir dir;
  std::string missing = dir.file("not_yet");
  const auto tmp = scopedVariable(L"TMP", widen(missing).c_str());
  // This call must run before the directory check, because it is what creates the folder.
  EXPECT_EQ(baseTempPath(), missing + "\\");
  EXPECT_TRUE(isDirectory(missing));
}

// A temporary path that the narrow file functions cannot express falls back to
// the Windows directory's temp folder.
TEST(TempFiles, AnUnrepresentableTempPathFallsBackToTheWindowsTemp) {
  ScratchDir dir;
  // A hex escape runs on to the first character that is not a hex digit. Here the next backslash
  // and the closing quote end the two escapes.
  std::wstring unrepresentable = widen(dir.path()) + L"\\\x65e5\x672c";
  ASSERT_TRUE(CreateDirectoryW(unrepresentable.c_str(), nullptr));
  const auto tmp = scopedVariable(L"TMP", (unrepresentable + L"\\").c_str());
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  // Unlike the normal result, the fallback carries no trailing backslash.
  EXPECT_EQ(baseTempPath(), std::string(windows) + "\\temp");
  RemoveDirectoryW(unrepresentable.c_str());
}

TEST(TempFiles, WritableDirectoryLeavesNoTestFolder) {
  ScratchDir dir;
  EXPECT_TRUE(isWritableDirectory(dir.path()));
  EXPECT_FALSE(pathExists(dir.file("rndl_w_testdir")));
  EXPECT_FALSE(isWritableDirectory(dir.file("missing")));
}

TEST(TempFiles, CreateTempDirMakesTheRunDirectoryBesideItsNameFile) {
  ScratchDir dir;
  const auto tmp = scopedVariable(L"TMP", widen(dir.path()).c_str());
  // gLaunch is shared by the whole program. It is emptied before the call, so that the value read
  // is new, and again afterwards for later tests.
  gLaunch.tempDir.clear();
  createTempDir();
  std::string created = gLaunch.tempDir;
  gLaunch.tempDir.clear();
  ASSERT_TRUE(isDirectory(created)) << created;
  // The last match is taken because the scratch path in front might contain the same text.
  size_t marker = created.rfind("_dir");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_EQ(created.compare(0, dir.path().size() + 4, dir.path() + "\\rnd"), 0) << created;
  std::string nameFile = created.substr(0, marker);
  EXPECT_TRUE(pathExists(nameFile) && !isDirectory(nameFile)) << nameFile;
  std::string seconds = created.substr(marker + 4);
  // An empty string would pass the digit check below and then make std::stoll throw.
  ASSERT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  long long stamp = std::stoll(seconds);
  // The name carries the time in seconds; five seconds either way allow for a slow run.
  EXPECT_LE(std::llabs(stamp - static_cast<long long>(time(nullptr))), 5);
}

}  // namespace
