// Runtimes from folders and published archives (Debian's zip, GNU tar, bsdtar)
// through the built program: `runtime-archive` and the configuration's
// "runtime" and "download_archive"; the result read back by GNU tar.
#include "pe_fixture.h"
#include "tests/support/test_files.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns what the command prints, with the final newline kept, or an empty string if it cannot be
// started. The exit status is not passed on; callers notice a failed command by its output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Keeps spaces and shell characters literal; the path itself must not contain a single quote.
std::string shq(const std::string& path) { return "'" + path + "'"; }

// Changes only the machine field, to 0x8664 stored low byte first; the rest stays the image that
// passes as 32-bit, so the tool's verdict depends on this field alone.
std::string pe64() {
  std::string image = makePeImage(PeFixture());
  // The file header's machine field, right after the "PE\0\0" at 0x80.
  image[0x84] = '\x64';
  image[0x85] = '\x86';
  return image;
}

class RuntimeArchiveTest : public ::testing::Test {
 protected:
  // dir/published/jdk-x/{bin/java.exe, bin/server/jvm.dll, lib/rt.jar, lib/empty/, legal/<long>/<long>}
  void SetUp() override {
    // An extra folder level, as published archives have it; the tool must find the runtime below
    // it.
    top = dir / "published/jdk-x";
    // 79 characters here and 152 with the file name added below, more than the 100 bytes of a tar
    // header's name field, so each tar format has to use its own way of storing long names.
    longDir = "legal/java.desktop." + std::string(60, 'd');
    ASSERT_EQ(std::system(("mkdir -p " + shq(top + "/bin/server") + " " + shq(top + "/lib/empty") + " " +
                           shq(top + "/" + longDir)).c_str()), 0);
    writeFile(top + "/bin/java.exe", makePeImage(PeFixture()));
    writeFile(top + "/bin/server/jvm.dll", "jvm");
    std::string rt(200000, '\0');
    // Varied bytes instead of zeros, so that lost or misplaced blocks show when the content is
    // compared: index 1 gives 7919 >> 3 = 989, stored as 221.
    for (size_t i = 0; i < rt.size(); ++i) rt[i] = static_cast<char>((i * 7919) >> 3);
    writeFile(top + "/lib/rt.jar", rt);
    longFile = longDir + "/LICENSE-" + std::string(60, 'l') + ".txt";
    writeFile(top + "/" + longFile, "license\n");
  }

  ToolRun convert(const std::string& in, const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"runtime-archive", in, out};
    args.insert(args.end(), extra.begin(), extra.end());
    return runTool(args);
  }

  // The names GNU tar lists, sorted, and the bytes of lib/rt.jar.
  std::string listing(const std::string& archive) { return shell("tar -tzf " + shq(archive) + " | sort"); }
  // Prints one member to standard output without unpacking the archive; a name that is not there
  // gives an empty string.
  std::string member(const std::string& archive, const std::string& name) {
    return shell("tar -xzOf " + shq(archive) + " " + shq(name));
  }

  ScratchDir dir;
  // top is a full path, while longDir and longFile are relative to it, the form in which they
  // appear in the converted archive.
  std::string top, longDir, longFile;
};

// Packs one tree in several ways and expects the same listing and contents from each. With -fz zip
// is made to use ZIP64 records, and through the pipe it cannot seek back, so it writes sizes and
// CRCs behind the data.
TEST_F(RuntimeArchiveTest, EveryPackerGivesTheRuntimeAtTheTopAndAFolderAndItsZipTheSameBytes) {
  std::string published = dir / "published";
  struct Case {
    const char* name;
    // The archives are written one level up, outside the folder that is being packed.
    std::string make;  // shell command run in dir/published; empty: the folder itself
    std::string input;
  } cases[] = {
      {"the folder", "", top},
      {"the folder above", "", published},
      {"zip, deflated", "zip -qr ../a.zip jdk-x", dir / "a.zip"},
      {"zip, stored", "zip -qr0 ../b.zip jdk-x", dir / "b.zip"},
      {"zip, ZIP64", "zip -qr -fz ../c.zip jdk-x", dir / "c.zip"},
      {"zip streamed, data descriptors", "zip -qr - jdk-x | cat > ../d.zip", dir / "d.zip"},
      {"GNU tar", "tar -czf ../e.tar.gz jdk-x", dir / "e.tar.gz"},
      {"GNU tar, pax", "tar --format=pax -czf ../f.tgz jdk-x", dir / "f.tgz"},
      {"bsdtar", "bsdtar -czf ../g.tar.gz jdk-x", dir / "g.tar.gz"},
  };
  // The jdk-x level is gone, and lib/empty/ is still listed although it holds no file.
  std::string expected = "bin/\nbin/java.exe\nbin/server/\nbin/server/jvm.dll\nlegal/\n" + longDir + "/\n" +
                         longFile + "\nlib/\nlib/empty/\nlib/rt.jar\n";
  std::string folderArchive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make.empty()) ASSERT_EQ(std::system(("cd " + shq(published) + " && " + c.make).c_str()), 0);
    std::string out = dir / "out.tar.gz";
    ToolRun run = convert(c.input, out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("4 files, 32-bit java.exe, tar stream "), std::string::npos) << run.out;
    // The newline returned by shell() is part of the search, so the printed digest must end its
    // line after 64 hex digits.
    EXPECT_NE(run.out.find("\nsha256 " + shell("sha256sum " + shq(out) + " | cut -c1-64")), std::string::npos)
        << run.out;
    EXPECT_EQ(listing(out), expected);
    EXPECT_EQ(member(out, "lib/rt.jar"), readFile(top + "/lib/rt.jar"));
    EXPECT_EQ(member(out, longFile), "license\n");
    // Key 151's figure: the tar stream's size.
    std::string size = shell("gzip -dc " + shq(out) + " | wc -c");
    // stoull stops at the newline that wc prints, and to_string gives back the bare number.
    EXPECT_NE(run.out.find("tar stream " + std::to_string(std::stoull(size)) + " bytes"), std::string::npos);
    // Only the first case has the folder itself as input, so it must stay first: the byte
    // comparisons below need its archive.
    if (c.input == top) folderArchive = readFile(out);
    // The zip cases and the folder above must match byte for byte; the tar cases are held to
    // listing and contents only.
    if (std::string(c.name).rfind("zip", 0) == 0 || c.input == published)
      EXPECT_EQ(readFile(out), folderArchive) << "the same runtime gives the same archive";
  }
}

// Each case spoils the tree in one way, or asks for the wrong program width, and expects a message
// that names the input and the finding, with no archive written.
TEST_F(RuntimeArchiveTest, RefusalsNameWhatWasFoundAndWriteNothing) {
  struct Case {
    const char* name;
    std::string prepare;  // shell command in dir
    std::vector<std::string> extra;
    const char* message;
  } cases[] = {
      {"a 32-bit java.exe for a 64-bit stub", "", {"--bits", "64"},
       "bin\\java.exe is a 32-bit program, the stub a 64-bit one"},
      {"no jvm.dll", "rm published/jdk-x/bin/server/jvm.dll", {}, "no bin\\<type>\\jvm.dll"},
      {"no java.exe", "rm published/jdk-x/bin/java.exe", {}, "no bin\\java.exe at its top or below one top folder (found: jdk-x)"},
      {"java.exe no program", "echo text > published/jdk-x/bin/java.exe", {}, "bin\\java.exe is no x86 or x86-64 Windows program"},
      {"a link", "ln -s rt.jar published/jdk-x/lib/link.jar", {}, "\"jdk-x/lib/link.jar\" is a link or a special file"},
      {"names differing in case", "echo x > published/jdk-x/lib/RT.jar", {}, "differs from another name only in letter case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is copied aside and the original spoilt, so the path in the message stays the same;
    // the end of the loop puts the copy back for the next case.
    ASSERT_EQ(std::system(("cd " + shq(dir.path()) + " && rm -rf saved && cp -a published saved" +
                           (c.prepare.empty() ? "" : " && " + c.prepare)).c_str()), 0);
    ToolRun run = convert(dir / "published", dir / "out.tar.gz", c.extra);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("mediabuild: " + (dir / "published") + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(pathExists(dir / "out.tar.gz"));
    ASSERT_EQ(std::system(("cd " + shq(dir.path()) + " && rm -rf published && mv saved published").c_str()), 0);
  }
  // A 64-bit runtime is refused by the 32-bit stub's build and taken by --bits 64.
  writeFile(top + "/bin/java.exe", pe64());
  EXPECT_EQ(convert(top, dir / "out.tar.gz", {"--bits", "64"}).exitCode, 0);
  // Writes to a different name because the run before has just created out.tar.gz.
  ToolRun wrong = convert(top, dir / "out32.tar.gz", {"--bits", "32"});
  EXPECT_NE(wrong.err.find("bin\\java.exe is a 64-bit program, the stub a 32-bit one"), std::string::npos) << wrong.err;

  // A zip whose stored data was damaged fails its CRC-32.
  writeFile(top + "/bin/java.exe", makePeImage(PeFixture()));
  // Stored without compression, so the licence text stands in the zip as plain bytes and can be
  // changed in place.
  ASSERT_EQ(std::system(("cd " + shq(dir / "published") + " && zip -qr0 ../s.zip jdk-x").c_str()), 0);
  std::string zip = readFile(dir / "s.zip");
  // Finds the file's name in its local header first; its data follows, so the second search cannot
  // stop at a chance match earlier on. If the name is missing, the second search fails too and one
  // check covers both.
  size_t at = zip.find("LICENSE-");
  at = zip.find("license\n", at);
  ASSERT_NE(at, std::string::npos);
  // Same length, one letter changed: the structure of the zip stays whole and only the CRC-32 can
  // tell.
  zip[at] = 'L';
  writeFile(dir / "s.zip", zip);
  ToolRun damaged = convert(dir / "s.zip", dir / "out.tar.gz");
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.err.find("CRC-32 mismatch"), std::string::npos) << damaged.err;
}

// Covers the two ways a configuration brings in a runtime: "runtime" puts it into the output as an
// included file, "download_archive" records only its digest and size for a later download.
TEST_F(RuntimeArchiveTest, TheConfigurationsRuntimeAndDownloadArchive) {
  writeFile(dir / "stub.exe", makePeImage(PeFixture()));
  ASSERT_EQ(std::system(("cd " + shq(dir / "published") + " && zip -qr ../rt.zip jdk-x").c_str()), 0);
  auto build = [&](const std::string& config) {
    writeFile(dir / "setup.json", config);
    return runTool({"build", "--stub", dir / "stub.exe", "--config", dir / "setup.json", "--out", dir / "out.exe"});
  };
  ToolRun run = build(R"({"settings": {"main_class": "a.B"}, "runtime": "rt.zip"})");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The conversion is reported on standard error even though the build succeeds.
  EXPECT_NE(run.err.find("note: runtime " + (dir / "rt.zip") + ": 4 files, 32-bit java.exe"), std::string::npos) << run.err;
  nlohmann::json info = nlohmann::json::parse(runTool({"inspect", dir / "out.exe", "--json"}).out);
  ASSERT_EQ(info["files"].size(), 1u);
  EXPECT_EQ(info["files"][0]["name"], "jre.tar.gz");
  EXPECT_EQ(info["narrow"]["2003"], "jre.tar.gz");
  // Converts the same zip with the separate command to get figures to compare with: key 151 is the
  // size of the unpacked tar stream, the file entry that of the compressed archive.
  ASSERT_EQ(convert(dir / "rt.zip", dir / "published.tar.gz").exitCode, 0);
  std::string size = shell("gzip -dc " + shq(dir / "published.tar.gz") + " | wc -c");
  EXPECT_EQ(info["narrow"]["151"], std::to_string(std::stoull(size)));
  EXPECT_EQ(info["files"][0]["size"], readFile(dir / "published.tar.gz").size());
  // No temporary file is left beside the output.
  EXPECT_EQ(shell("ls " + shq(dir.path()) + " | grep -c tmp\\\\\\|jre.tar.gz"), "0\n");

  // "runtime" supplies both the size and the file jre.tar.gz itself, so a configuration that also
  // sets either one by hand is refused.
  for (const char* conflict : {R"({"settings": {"main_class": "a.B", "jre_tar_size": 5}, "runtime": "rt.zip"})",
                               R"({"settings": {"main_class": "a.B"}, "runtime": "rt.zip", "files": ["stub.exe",
                                   {"name": "jre.tar.gz", "source": "stub.exe"}]})"}) {
    ToolRun refused = build(conflict);
    EXPECT_EQ(refused.exitCode, 1) << conflict;
  }

  // The download archive named by its published form: the digest of what runtime-archive writes.
  run = build(R"({"settings": {"main_class": "a.B", "download_url": "http://127.0.0.1/jre.tar.gz"},
                  "download_archive": "rt.zip"})");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  info = nlohmann::json::parse(runTool({"inspect", dir / "out.exe", "--json"}).out);
  // Key 10010 holds the SHA-256 as hex text; the newline is added because shell() keeps the one
  // that cut prints.
  EXPECT_EQ(info["narrow"]["10010"].get<std::string>() + "\n", shell("sha256sum " + shq(dir / "published.tar.gz") + " | cut -c1-64"));
  EXPECT_EQ(info["narrow"]["151"], std::to_string(std::stoull(size)));
  // The converted archive itself, in the launcher's layout, is used as it is.
  run = build(R"({"settings": {"main_class": "a.B", "download_url": "http://127.0.0.1/jre.tar.gz"},
                  "download_archive": "published.tar.gz"})");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // No note this time, because nothing was converted; the digest below must equal the one obtained
  // from the zip.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(nlohmann::json::parse(runTool({"inspect", dir / "out.exe", "--json"}).out)["narrow"]["10010"],
            info["narrow"]["10010"]);
}

}  // namespace
