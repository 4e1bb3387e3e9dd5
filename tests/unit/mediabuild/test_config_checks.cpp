// Default texts, the build-time checks and warnings, and the output that is
// never one of the inputs: through the units and through the built program.
#include "tools/mediabuild/class_path_spec.h"
#include "tools/mediabuild/config_checks.h"
#include "tools/mediabuild/config_file.h"
#include "tools/mediabuild/default_texts.h"
#include "pe_fixture.h"
#include "tests/support/test_files.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

using json = nlohmann::ordered_json;

namespace {

// Widens byte by byte, so it is right for ASCII alone: where char is signed, a byte above 0x7F
// would become a unit such as 0xFFC3.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Runs the built program on a scratch folder that each test gets fresh. The stub and the jars are
// there before the test body starts, and the folder goes with the fixture object.
class Build : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "stub.exe", makePeImage(PeFixture()));
    writeFile(dir / "util.jar", "PK-util");
    writeFile(dir / "app.jar", "PK-app");
  }

  // Rewrites setup.json on each call, so the cases of a loop do not see each other's settings. The
  // sources named in a configuration are the files beside it in the scratch folder.
  ToolRun build(const std::string& config, const std::string& out, const std::vector<std::string>& extra = {}) {
    writeFile(dir / "setup.json", config);
    std::vector<std::string> args = {"build", "--stub", dir / "stub.exe", "--config", dir / "setup.json", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return runTool(args);
  }

  json inspect(const std::string& media) {
    ToolRun run = runTool({"inspect", media, "--json"});
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed run
    // the parse below throws on output that is not JSON, which fails the test too.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out);
  }

  ScratchDir dir;
};

TEST(DefaultTexts, EveryTextTheLauncherShowsHasOneWithItsPlaceholders) {
  std::vector<int32_t> keys;
  for (const DefaultText& t : defaultTexts()) {
    SCOPED_TRACE(t.name);
    keys.push_back(keyNumber(t.key));
    EXPECT_NE(std::string(t.text), "");
    // A default never trips its own placeholder check, and takes the placeholder its key fills in.
    EXPECT_TRUE(foreignPlaceholders(t, u16(t.text)).empty());
    std::string text = t.text;
    if (t.placeholders == TextPlaceholders::Argument) EXPECT_NE(text.find("{0}"), std::string::npos);
    if (t.placeholders == TextPlaceholders::Bitness) EXPECT_NE(text.find("%S"), std::string::npos);
    // The cast matters: with a signed char a byte above 0x7F would be negative and pass the
    // comparison. Plain ASCII is also what u16 above relies on.
    for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
  // The narrow error texts the launcher reads, and every wide text but 20017.
  std::vector<int32_t> expected = {1000, 1005, 1006, 1008, 1009, 1010, 1011, 1015, 1016, 1017, 1019};
  for (int32_t k = 20001; k <= 20020; ++k)
    if (k != 20017) expected.push_back(k);
  // Compares order as well as content: 11 narrow keys, then 19 wide ones, each group ascending. A
  // text added, dropped or moved in the table needs the same change here.
  EXPECT_EQ(keys, expected);
}

TEST(DefaultTexts, ConfigMdHasOneRowPerTextWithItsDefault) {
  const std::string doc = readFile(std::string(MEDIABUILD_SOURCE_DIR) + "/tools/CONFIG.md");
  for (const DefaultText& t : defaultTexts()) {
    SCOPED_TRACE(t.name);
    std::string row = "| " + std::to_string(keyNumber(t.key)) + " | `" + t.name + "` |";
    size_t at = doc.find(row);
    ASSERT_NE(at, std::string::npos);
    // Cuts out the one table row, so that a default standing in another row does not count. On a
    // last line without a newline, find gives npos and substr stops at the end of the text.
    std::string line = doc.substr(at, doc.find('\n', at) - at);
    EXPECT_NE(line.find(std::string("`") + t.text + "`"), std::string::npos) << line;
  }
}

TEST(DefaultTexts, ForeignPlaceholdersPerKey) {
  // The flag picks the table: true for the wide texts, false for the narrow ones.
  const DefaultText& corrupted = *findDefaultText(20016, true);
  const DefaultText& locate = *findDefaultText(20005, true);
  const DefaultText& progress = *findDefaultText(20008, true);
  const DefaultText& noJvm = *findDefaultText(1016, false);
  const DefaultText& caption = *findDefaultText(1000, false);
  // The expected list holds what goes beyond the key's own placeholders. The locate text takes one
  // %S, so a second one is foreign; the progress text takes four numbers, so of five %f the last
  // is reported. Case counts, as %s is not %S, and neither "%%" nor a percent sign before a space
  // is a placeholder.
  struct Case {
    const DefaultText* key;
    const char* text;
    std::vector<std::string> foreign;
  } cases[] = {
      {&corrupted, "Damaged, 100% sure", {}},
      {&corrupted, "Damaged %S", {"%S"}},
      {&corrupted, "Damaged {0}", {"{0}"}},
      {&corrupted, "100%% damaged", {}},
      {&locate, "No %S-bit Java", {}},
      {&locate, "No %S-bit Java for %S", {"%S"}},
      {&locate, "No %d-bit Java %s", {"%d", "%s"}},
      {&progress, "%.2f of %.2f MB (%.1f%%) %.1f kB/s", {}},
      {&progress, "%.2f of %.2f MB %S", {"%S"}},
      {&progress, "%f %f %f %f %f", {"%f"}},
      {&noJvm, "No {0}-bit Java", {}},
      {&caption, "Error {0}", {"{0}"}},
      {&caption, "Error %s", {}},  // narrow texts are shown as written: only {0} is a placeholder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(foreignPlaceholders(*c.key, u16(c.text)), c.foreign);
  }
}

TEST(ConfigChecks, JavaBinaryNames) {
  for (const char* good : {"Main", "com.example.Main", "a.B$Inner", "_x.$y", "p1.C2"}) EXPECT_TRUE(isJavaBinaryName(good)) << good;
  // Each part between dots must be non-empty and start with a letter, "_" or "$", so "1a.B" and
  // "a.1B" both fail. The form with slashes is the JVM's internal one and is refused as well.
  for (const char* bad : {"", "com/aurora/notes/Main", "com.example.Main.", ".Main", "a..B", "com.example Main",
                          "1a.B", "a.1B", "a-b.C"})
    EXPECT_FALSE(isJavaBinaryName(bad)) << bad;
}

TEST(ConfigChecks, VersionBounds) {
  // The empty string passes because it stands for no bound on that side.
  for (const char* good : {"", "1.8", "11", "1.8.0_392", "17.0.2", "9-ea", "1.6.0_10"})
    EXPECT_TRUE(isReadableVersionBound(good)) << good;
  for (const char* bad : {"eight", "v1.8", "1..8", "1.8.", ">=11", "1.8 ", "_8"}) EXPECT_FALSE(isReadableVersionBound(bad)) << bad;
  // Bounds compare as text, character by character. "9" to "11" cannot meet because "9" sorts
  // after "1", and "11" lies above "1.8" because "1" sorts after ".". A maximum that is the
  // beginning of the minimum still meets it: "1.8" as maximum admits "1.8.0_392".
  struct Case {
    const char* minimum;
    const char* maximum;
    bool meet;
  } cases[] = {
      {"1.6", "2.0", true}, {"1.8", "1.8", true},  {"1.8", "1.8.0_392", true}, {"1.8.0_392", "1.8", true},
      {"11", "17", true},   {"17", "11", false},   {"9", "11", false},         {"11", "1.8", false},
      {"", "11", true},     {"17", "", true},      {"1.8.0_392", "1.8.0_101", false},
  };
  for (const Case& c : cases) EXPECT_EQ(boundsCanMeet(c.minimum, c.maximum), c.meet) << c.minimum << " " << c.maximum;
}

TEST_F(Build, DefaultTextsAreWrittenUnlessTurnedOff) {
  // Three ways to replace a default: a setting that fills a narrow key, a text that fills a wide
  // key, and an empty text, which counts as given and so must not be filled with the default.
  ASSERT_EQ(build(R"({"settings": {"main_class": "a.B", "error_no_jvm": "Own {0}"},
                      "texts": {"caption": "Mine", "corrupted": ""}})",
                  dir / "out.exe").exitCode, 0);
  json info = inspect(dir / "out.exe");
  for (const DefaultText& t : defaultTexts()) {
    SCOPED_TRACE(t.name);
    std::string key = std::to_string(keyNumber(t.key));
    const json& map = info[t.wide ? "wide" : "narrow"];
    // Must be an ASSERT: operator[] on a const json object has undefined behavior for a key that
    // is not there.
    ASSERT_TRUE(map.contains(key));
    if (key == "1016") EXPECT_EQ(map[key], "Own {0}");
    else if (key == "20013") EXPECT_EQ(map[key], "Mine");
    else if (key == "20016") EXPECT_EQ(map[key], "");  // given empty: stays empty
    else EXPECT_EQ(map[key], t.text);
  }

  ASSERT_EQ(build(R"({"default_texts": false, "settings": {"main_class": "a.B"}})", dir / "bare.exe").exitCode, 0);
  json bare = inspect(dir / "bare.exe");
  EXPECT_EQ(bare["wide"], json::object());
  // These three keys are written even without default texts. The json type here is ordered_json,
  // whose objects compare in order, so the order of the keys is checked too.
  EXPECT_EQ(bare["narrow"], json::parse(R"({"122": "a.B", "2002": "0", "2003": ""})"));
}

TEST_F(Build, RefusalsNameTheSettingAndWriteNothing) {
  // Stands for the result of an earlier build. Each refused build below must leave these bytes
  // alone, which shows that the output is not opened or truncated before the checks have passed.
  writeFile(dir / "out.exe", "EARLIER OUTPUT");
  // The message names the setting even where the value came in by its number, as with key 122
  // under "keys". The 9 to 11 case is refused because the bounds compare as text, see
  // VersionBounds.
  struct Case {
    const char* name;
    std::string config;
    const char* message;
  } cases[] = {
      {"no main class", R"({"settings": {"launcher_type": 1}})", "setting \"main_class\" is missing"},
      {"empty main class", R"({"settings": {"main_class": ""}})", "setting \"main_class\" is missing"},
      {"main class with slashes", R"({"settings": {"main_class": "com/aurora/notes/Main"}})",
       "setting \"main_class\": \"com/aurora/notes/Main\" is not a Java class name"},
      {"main class with a trailing dot", R"({"settings": {"main_class": "com.aurora."}})", "is not a Java class name"},
      {"main class through keys", R"({"keys": {"122": "a b"}})", "setting \"main_class\": \"a b\" is not"},
      {"launcher type 7", R"({"settings": {"main_class": "a.B", "launcher_type": 7}})",
       "setting \"launcher_type\": \"7\" is out of range"},
      {"a flag of 2", R"({"settings": {"main_class": "a.B", "direct_mode": 2}})",
       "setting \"direct_mode\": 2 is out of range: 0 or 1"},
      {"a negative size", R"({"settings": {"main_class": "a.B", "jre_tar_size": -1}})",
       "setting \"jre_tar_size\": -1 is out of range"},
      {"single_instance 3", R"({"settings": {"main_class": "a.B", "single_instance": 3}})",
       "setting \"single_instance\": 3 is out of range"},
      {"unreadable bound", R"({"settings": {"main_class": "a.B", "min_version": "eight"}})",
       "setting \"min_version\": \"eight\" is not a Java version"},
      {"minimum above maximum", R"({"settings": {"main_class": "a.B", "min_version": "17", "max_version": "11"}})",
       "settings \"min_version\" \"17\" and \"max_version\" \"11\": no version meets both"},
      {"9 to 11 under text comparison", R"({"settings": {"main_class": "a.B", "min_version": "9", "max_version": "11"}})",
       "no version meets both"},
      {"class path jar not included",
       R"({"settings": {"main_class": "a.B", "class_path": [{"jar": "lib\\x.jar"}]}, "files": ["app.jar"]})",
       "setting \"class_path\": file \"lib\\x.jar\" is not among the included files"},
      {"class path folder not included",
       R"({"settings": {"main_class": "a.B", "class_path": [{"folder": "lib"}]}, "files": ["app.jar"]})",
       "setting \"class_path\": folder \"lib\" is not among the included files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = build(c.config, dir / "out.exe");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 matches at the start alone, so this is a "starts with" check: the
    // program's name, then the configuration's path, then the message.
    EXPECT_EQ(run.err.rfind("mediabuild: " + (dir / "setup.json") + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(readFile(dir / "out.exe"), "EARLIER OUTPUT");
    // The whole listing is compared, so a temporary file left behind by a refused build fails the
    // test as well. list() sorts, hence the alphabetical order here.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"app.jar", "out.exe", "setup.json", "stub.exe", "util.jar"}));
  }
}

TEST_F(Build, WarningsGoToStandardErrorAndStrictMakesThemErrors) {
  // The content need not be a real archive: the warning cases below go by the included file's
  // name.
  writeFile(dir / "runtime.tar.gz", "gz");
  struct Case {
    const char* name;
    std::string config;
    const char* warning;  // null: no warning
  } cases[] = {
      {"jar in a folder off the class path",
       R"({"settings": {"main_class": "a.B"}, "files": [{"name": "lib\\util.jar", "source": "util.jar"}]})",
       "included file \"lib\\util.jar\" is not on the class path: add {\"jar\": \"lib\\\\util.jar\"} or "
       "{\"folder\": \"lib\"} to the setting \"class_path\""},
      {"covered by its folder",
       R"({"settings": {"main_class": "a.B", "class_path": [{"folder": "lib"}]},
           "files": [{"name": "lib\\util.jar", "source": "util.jar"}]})", nullptr},
      {"covered by the string form",
       R"({"settings": {"main_class": "a.B", "class_path": "A1%RUNDLE_TEMPDIR%\\lib\\util.jar"},
           "files": [{"name": "lib\\util.jar", "source": "util.jar"}]})", nullptr},
      {"the user folder is the launcher's own",
       R"({"settings": {"main_class": "a.B"}, "files": [{"name": "user\\util.jar", "source": "util.jar"}]})", nullptr},
      {"a jar at the top", R"({"settings": {"main_class": "a.B"}, "files": ["util.jar"]})", nullptr},
      {"runtime archive under another name", R"({"settings": {"main_class": "a.B"}, "files": ["runtime.tar.gz"]})",
       "included file \"runtime.tar.gz\" looks like a runtime archive, but the launcher unpacks only \"jre.tar.gz\""},
      {"runtime archive in a folder",
       R"({"settings": {"main_class": "a.B"}, "files": [{"name": "jre\\jre.tar.gz", "source": "runtime.tar.gz"}]})",
       "included file \"jre\\jre.tar.gz\" looks like a runtime archive"},
      {"a placeholder the key does not take", R"({"settings": {"main_class": "a.B"}, "texts": {"corrupted": "Bad %S"}})",
       "text \"corrupted\" has the placeholder \"%S\", which the launcher does not fill in there"},
      {"in a language section",
       R"({"settings": {"main_class": "a.B"}, "languages": [{"prefix": "de", "texts": {"preparing": "{0}"}}]})",
       "language \"de\": text \"preparing\" has the placeholder \"{0}\""},
      {"narrow {0} where none is filled in", R"({"settings": {"main_class": "a.B", "error_caption": "Setup {0}"}})",
       "setting \"error_caption\" has the placeholder \"{0}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the output of the case before would satisfy the pathExists check. In the first
    // round there is no file and the failed remove does no harm.
    std::remove((dir / "out.exe").c_str());
    ToolRun run = build(c.config, dir / "out.exe");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(pathExists(dir / "out.exe"));
    if (!c.warning) {
      EXPECT_EQ(run.err, "");
      // With nothing to warn about, --strict must not change the result. This leaves a strict.exe
      // behind, which is why the warning path removes it before its own strict build.
      EXPECT_EQ(build(c.config, dir / "strict.exe", {"--strict"}).exitCode, 0);
      continue;
    }
    EXPECT_EQ(run.err.rfind("mediabuild: warning: " + (dir / "setup.json") + ": " + c.warning, 0), 0u) << run.err;
    // One line means one warning, so a case that sets off a second, unexpected one fails. The
    // count in the --strict message below relies on the same.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::remove((dir / "strict.exe").c_str());
    ToolRun strict = build(c.config, dir / "strict.exe", {"--strict"});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find(c.warning), std::string::npos) << strict.err;
    EXPECT_NE(strict.err.find("--strict: 1 warning(s), nothing written"), std::string::npos) << strict.err;
    EXPECT_FALSE(pathExists(dir / "strict.exe"));
  }
}

// The output named like an input would replace that input: a jar turned into a
// PE file, the configuration lost. Compared by the file's identity.
TEST_F(Build, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  writeFile(dir / "extra.bin", "JAVA-DATA");
  writeFile(dir / "jre.tar.gz", "download archive");
  writeFile(dir / "app.ico", readFile(MEDIABUILD_SOURCE_DIR "/resources/launcher.ico"));
  // The symbolic link leads to util.jar and the hard link to app.jar, so the message also shows
  // which input was recognized. A hard link has no target path to resolve; just the file's
  // identity gives it away.
  ASSERT_EQ(::symlink((dir / "util.jar").c_str(), (dir / "link.jar").c_str()), 0);
  ASSERT_EQ(::link((dir / "app.jar").c_str(), (dir / "hard.jar").c_str()), 0);
  // The two included files differ on purpose: app.jar goes in as lib\app.jar, and the message must
  // give that name rather than the source's.
  std::string config = R"({"settings": {"main_class": "a.B", "download_url": "http://127.0.0.1/jre.tar.gz"},
                           "files": ["util.jar", {"name": "lib\\app.jar", "source": "app.jar"}],
                           "java_data": "extra.bin", "download_archive": "jre.tar.gz"})";
  struct Case {
    const char* name;
    std::string out;
    const char* what;
  } cases[] = {
      {"an included file", dir / "util.jar", "the source of the included file \"util.jar\""},
      {"another spelling of it", dir.path() + "/./util.jar", "the source of the included file \"util.jar\""},
      {"a symbolic link to it", dir / "link.jar", "the source of the included file \"util.jar\""},
      {"a hard link to one", dir / "hard.jar", "the source of the included file \"lib\\app.jar\""},
      {"the configuration", dir / "setup.json", "the configuration"},
      {"the stub", dir / "stub.exe", "the stub"},
      {"the Java side's data", dir / "extra.bin", "the Java side's data"},
      {"the download archive", dir / "jre.tar.gz", "the download archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before build() writes setup.json, and readFile throws on a file that is not there. The
    // configuration case therefore cannot come first: it needs the setup.json of an earlier case,
    // which has the same bytes.
    std::string before = readFile(c.out);
    ToolRun run = build(config, c.out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(std::string(": is the same file as ") + c.what), std::string::npos) << run.err;
    EXPECT_EQ(readFile(c.out), before);
  }
  {
    SCOPED_TRACE("the icon");
    std::string withIcon = config;
    // The last brace closes the outer object, so the icon becomes one more field at its end. It
    // has a block of its own because the shared configuration names no icon.
    withIcon.insert(withIcon.rfind('}'), R"(, "icon": "app.ico")");
    std::string before = readFile(dir / "app.ico");
    ToolRun run = build(withIcon, dir / "app.ico");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(": is the same file as the icon"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "app.ico"), before);
  }
  // The counter-check: the same configuration builds under a new name, so the refusals above come
  // from the output path and not from the inputs.
  ToolRun ok = build(config, dir / "fresh.exe");
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
}

// In the text form, A stands for a jar or a path, S for a folder and E for an environment
// variable; the digit is 1 for required, else 0. Left out, "required" becomes 1 for the jar but 0
// for the path. Jars and folders get the temporary folder's variable in front, and that prefix
// tells a jar from a path on the way back.
TEST(ClassPathSpec, ObjectsBecomeEntryLettersAndComeBack) {
  json list = json::parse(R"([{"jar": "lib\\util.jar"}, {"folder": "plugins", "required": false},
                               {"path": "C:\\Program Files\\Vendor\\lib\\x.jar"}, {"env": "CLASSPATH", "required": true}])");
  std::string text, error;
  ASSERT_TRUE(classPathFromObjects(list, text, error)) << error;
  EXPECT_EQ(text,
            "A1${RUNDLE_TEMPDIR}\\lib\\util.jar;S0${RUNDLE_TEMPDIR}\\plugins;A0C:\\Program Files\\Vendor\\lib\\x.jar;"
            "E1CLASSPATH");
  // The way back writes "required" out in every entry, so the result is not the input list again
  // but the same list with its defaults filled in.
  json back = classPathObjects(text);
  EXPECT_EQ(back, json::parse(R"([{"jar": "lib\\util.jar", "required": true}, {"folder": "plugins", "required": false},
                                  {"path": "C:\\Program Files\\Vendor\\lib\\x.jar", "required": false},
                                  {"env": "CLASSPATH", "required": true}])"));
  // What has no object form is kept whole under "entry": a folder without the variable in front,
  // or an unknown letter. The empty piece between two semicolons is dropped, and the second
  // spelling of the variable is recognized like the first.
  EXPECT_EQ(classPathObjects("S1ext;X1odd;;A0%VELKIT_TEMPDIR%\\a.jar"),
            json::parse(R"([{"entry": "S1ext"}, {"entry": "X1odd"}, {"jar": "a.jar", "required": false}])"));

  // Semicolons are refused because they separate the entries in the text form: "a.jar;b.jar" would
  // come back as two. Where the message carries an index, it counts from 0.
  struct Bad {
    const char* list;
    const char* message;
  } bad[] = {
      {R"(["A1x.jar"])", "class_path[0] must be an object"},
      {R"([{"jar": "a.jar", "env": "X"}])", "class_path[0]: one of jar, folder, path and env per entry"},
      {R"([{"required": true}])", "class_path[0]: needs one of jar, folder, path and env"},
      {R"([{"jar": ""}])", "class_path[0]: \"jar\" must be a non-empty string"},
      {R"([{"path": "a.jar;b.jar"}])", "must not contain \";\""},
      {R"([{"jar": "lib/util.jar"}])", "names an included file with backslashes"},
      {R"([{"folder": "C:\\lib"}])", "names an included folder with backslashes"},
      {R"([{"jar": "a.jar", "required": "yes"}])", "\"required\" must be true or false"},
      {R"([{"jars": "a.jar"}])", "unknown field \"jars\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.list);
    // The error string is shared by all cases and still holds the last message, so each failing
    // call has to set it anew for the next check to pass.
    EXPECT_FALSE(classPathFromObjects(json::parse(b.list), text, error));
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

}  // namespace

namespace {

TEST(StarterConfig, InitWritesAConfigurationThatParsesWithEveryTextNamed) {
  ScratchDir dir;
  ToolRun run = runTool({"init", dir / "setup.json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string text = readFile(dir / "setup.json");
  // Without a file name, init prints the same text to standard output.
  EXPECT_EQ(runTool({"init"}).out, text);
  MediaConfig config;
  std::string error;
  ASSERT_TRUE(parseMediaConfig(text, dir / "setup.json", config, error)) << error;
  EXPECT_EQ(config.narrow.at(122), "com.example.Main");
  // A relative path is resolved against the folder of the configuration file, which the parser
  // knows from its second argument.
  EXPECT_EQ(config.runtimePath, dir / "jre");
  for (const DefaultText& t : defaultTexts()) {
    SCOPED_TRACE(t.name);
    // Each default stands in the file as a commented-out line, which the parser accepted above.
    // dump() adds the quotes and JSON escapes, so the line is valid once uncommented.
    std::string line = std::string("// \"") + t.name + "\": " + json(t.text).dump() + ",";
    EXPECT_NE(text.find(line), std::string::npos);
  }
  // Never over an existing file.
  ToolRun again = runTool({"init", dir / "setup.json"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos);
  // An exit code alone would not show that the file was left as it was.
  EXPECT_EQ(readFile(dir / "setup.json"), text);
  EXPECT_EQ(runTool({"--version"}).out.rfind("mediabuild ", 0), 0u);
}

}  // namespace
