// The digest of a downloadable runtime archive: the builder's SHA-256 against
// the published vectors and the system's sha256sum, and the configuration rules
// that refuse a download nothing could check.
#include "pe_fixture.h"
#include "tests/support/test_files.h"
#include "tool_run.h"
#include "tools/mediabuild/config_file.h"
#include "tools/mediabuild/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// SHA-256 of the three bytes "abc". Tests below write exactly these bytes as the archive, so the
// file contents and this constant have to change together.
const char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// A name and value without braces, to be pasted into a settings object next to other pairs.
const char kUrl[] = R"("download_url": "http://127.0.0.1/jre.tar.gz")";

// Hashes everything in a single update, in the required order of init, update, final. The length
// is passed explicitly, so zero bytes in the message count like others.
std::string digestOf(const std::string& bytes) {
  Sha256 hash;
  sha256Init(hash);
  sha256Update(hash, bytes.data(), bytes.size());
  return sha256Hex(sha256Final(hash));
}

std::string pattern(size_t size) {
  std::string s(size, '\0');
  // The multiplier is odd, so 256 neighbouring bytes run through many values, and i / 251 keeps
  // later stretches from repeating the first: byte 0 is 0, but byte 256 is 1. A block that is
  // skipped, repeated or swapped therefore changes the input to the hash.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// The lengths matter as much as the text. Padding takes at least 9 bytes, so the 56-byte message
// no longer fits one 64-byte block and needs a second, while the million letters run through
// thousands of blocks.
TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", kAbcDigest},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that a failure does not print the million-letter message.
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(digestOf(c.message), c.digest);
  }
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneUpdate) {
  // Every length around the padding limits (55, 56, 63, 64 bytes), in pieces
  // that straddle the 64-byte blocks.
  for (size_t length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    std::string message = pattern(length);
    // A size of 64 stays aligned with the blocks, 63 and 65 drift by one byte per piece, and 7
    // leaves a partly filled block to be completed by a later call.
    for (size_t piece : {1, 7, 63, 64, 65}) {
      Sha256 hash;
      sha256Init(hash);
      // The last piece is whatever remains: 200 bytes in pieces of 65 are 65, 65, 65 and 5. For
      // length 0 the loop makes no update at all, so init followed directly by final must give the
      // digest of the empty message.
      for (size_t at = 0; at < length; at += piece)
        sha256Update(hash, message.data() + at, std::min(piece, length - at));
      // Both sides come from the same code, so this shows only that splitting makes no difference;
      // the published vectors show that the digest itself is right.
      EXPECT_EQ(sha256Hex(sha256Final(hash)), digestOf(message)) << "pieces of " << piece;
    }
  }
}

TEST(Sha256, FileAgreesWithSha256sum) {
  ScratchDir dir;
  std::string path = dir / "jre.tar.gz";
  writeFile(path, pattern(3 * 65536 + 1234));  // more than one read chunk
  std::string digest, error;
  ASSERT_TRUE(sha256File(path, digest, error)) << error;
  // The quotes keep the path a single shell word even if it contains spaces.
  std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[200] = {};
  // popen succeeds even when the shell cannot find the command, so a system without sha256sum
  // fails here, with no line to read.
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  // sha256sum prints the 64 hex digits first and the file name after them.
  EXPECT_EQ(digest, std::string(line, 64));

  // A file that cannot be opened is an error naming that file, not the digest of empty input.
  EXPECT_FALSE(sha256File(dir / "missing.tar.gz", digest, error));
  EXPECT_NE(error.find("missing.tar.gz: cannot open"), std::string::npos) << error;
}

// A non-empty URL needs one of three things: a digest, an explicit "unverified", or an archive to
// compute the digest from. A digest excludes the other two, and the last two exclude each other.
// Setting "download_unverified" to 0 does not count as saying it.
TEST(DownloadConfig, RulesForTheDownloadDigest) {
  std::string upper = kAbcDigest;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In the malformed rows, the digest with a leading space and the one made of "g" both have 64
  // characters, so they are refused for their characters and not their length. The "g" row has no
  // URL either: a digest is checked even when no download is offered.
  struct Case {
    std::string json;
    const char* error;     // nullptr: accepted
    const char* digest;    // key 10010 afterwards, nullptr: absent
  } cases[] = {
      // A download with its digest, in either case (written in lower case).
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \"" + kAbcDigest + "\"}}", nullptr, kAbcDigest},
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \"" + upper + "\"}}", nullptr, kAbcDigest},
      // The same through the numbered keys.
      {std::string("{\"keys\": {\"150\": \"http://x/j.tar.gz\", \"10010\": \"") + kAbcDigest + "\"}}", nullptr,
       kAbcDigest},
      // Explicitly unverified.
      {std::string("{\"settings\": {") + kUrl + ", \"download_unverified\": true}}", nullptr, nullptr},
      {std::string("{\"settings\": {") + kUrl + "}, \"keys\": {\"10011\": \"1\"}}", nullptr, nullptr},
      // An archive file to compute the digest from (computed when the file is loaded).
      {std::string("{\"settings\": {") + kUrl + "}, \"download_archive\": \"jre.tar.gz\"}", nullptr, nullptr},
      // No download offered: nothing needed.
      {"{\"settings\": {\"download_url\": \"\"}}", nullptr, nullptr},
      {"{}", nullptr, nullptr},
      // A URL that nothing vouches for.
      {std::string("{\"settings\": {") + kUrl + "}}", "a download needs the archive's SHA-256", nullptr},
      {"{\"keys\": {\"150\": \"http://x/j.tar.gz\"}}", "key \"150\": a download needs", nullptr},
      {std::string("{\"settings\": {") + kUrl + ", \"download_unverified\": 0}}", "a download needs", nullptr},
      // Malformed digests.
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \"abc\"}}",
       "setting \"download_sha256\" must be a SHA-256 digest of 64 hexadecimal digits", nullptr},
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \" " + std::string(kAbcDigest).substr(1) +
           "\"}}",
       "must be a SHA-256 digest", nullptr},
      {std::string("{\"keys\": {\"10010\": \"") + std::string(64, 'g') + "\"}}",
       "key \"10010\" must be a SHA-256 digest", nullptr},
      {std::string("{\"settings\": {\"download_sha256\": 5}}"), "must be a string", nullptr},
      // Contradictions.
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \"" + kAbcDigest +
           "\"}, \"download_archive\": \"jre.tar.gz\"}",
       "\"download_archive\" and setting \"download_sha256\" both give the archive's digest", nullptr},
      {std::string("{\"settings\": {") + kUrl + ", \"download_sha256\": \"" + kAbcDigest +
           "\", \"download_unverified\": 1}}",
       "setting \"download_unverified\" says the download is unverified, but a digest is given", nullptr},
      {std::string("{\"settings\": {") + kUrl + ", \"download_unverified\": 1}, \"download_archive\": \"a.tgz\"}",
       "says the download is unverified", nullptr},
      {"{\"download_archive\": \"\"}", "\"download_archive\" must be a non-empty path", nullptr},
      {"{\"download_archive\": 3}", "\"download_archive\" must be a non-empty path", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MediaConfig config;
    std::string error;
    bool ok = parseMediaConfig(c.json, "cfg.json", config, error);
    if (c.error == nullptr) {
      ASSERT_TRUE(ok) << error;
      if (c.digest == nullptr) {
        // Also covers the archive row: parsing alone leaves the key out.
        EXPECT_EQ(config.narrow.count(10010), 0u);
      } else {
        EXPECT_EQ(config.narrow.at(10010), c.digest);
      }
    } else {
      ASSERT_FALSE(ok);
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the config's path.
      EXPECT_EQ(error.rfind("cfg.json: ", 0), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// Loading goes further than parsing: it resolves the archive against the config's folder, hashes
// the file and stores the result under key 10010, as if the digest had been written in the config.
TEST(DownloadConfig, ArchiveDigestIsComputedWhenLoaded) {
  ScratchDir dir;
  writeFile(dir / "jre.tar.gz", "abc");
  writeFile(dir / "cfg.json", std::string("{\"settings\": {") + kUrl + "}, \"download_archive\": \"jre.tar.gz\"}");
  MediaConfig config;
  std::string error;
  ASSERT_TRUE(loadMediaConfig(dir / "cfg.json", config, error)) << error;
  EXPECT_EQ(config.downloadArchivePath, dir / "jre.tar.gz");
  EXPECT_EQ(config.narrow.at(10010), kAbcDigest);

  // Same config with an archive that does not exist. The load must fail, not carry on without a
  // digest.
  writeFile(dir / "cfg.json", std::string("{\"settings\": {") + kUrl + "}, \"download_archive\": \"gone.tar.gz\"}");
  EXPECT_FALSE(loadMediaConfig(dir / "cfg.json", config, error));
  EXPECT_NE(error.find("gone.tar.gz: cannot open"), std::string::npos) << error;
}

TEST(DownloadConfig, BuildRefusesAnUnverifiableDownloadAndWritesNothing) {
  ScratchDir dir;
  std::string stub = dir / "stub.exe";
  // The second build below succeeds with this same stub and main class, so the first refusal comes
  // from the missing digest alone.
  writeFile(stub, makePeImage(PeFixture{}));
  writeFile(dir / "cfg.json", std::string("{\"settings\": {\"main_class\": \"a.B\", ") + kUrl + "}}");
  ToolRun run = runTool({"build", "--stub", stub, "--config", dir / "cfg.json", "--out", dir / "out.exe"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("a download needs the archive's SHA-256"), std::string::npos) << run.err;
  // A refused build must leave no output file behind.
  EXPECT_FALSE(pathExists(dir / "out.exe"));

  writeFile(dir / "jre.tar.gz", "abc");
  writeFile(dir / "cfg.json", std::string("{\"settings\": {\"main_class\": \"a.B\", ") + kUrl + "}, \"download_archive\": \"jre.tar.gz\"}");
  run = runTool({"build", "--stub", stub, "--config", dir / "cfg.json", "--out", dir / "out.exe"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Reads the key back from the finished executable, which shows that the digest reached the
  // output and not just the parsed config.
  run = runTool({"inspect", dir / "out.exe", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Matched as text, so the single space after the colon in the JSON output is part of the
  // expectation.
  EXPECT_NE(run.out.find(std::string("\"10010\": \"") + kAbcDigest + "\""), std::string::npos) << run.out;
}

}  // namespace
