/*
 * Runs small JSON configurations through parseMediaConfig and checks the MediaConfig that comes
 * out. Settings and numbered keys end up as code page strings in `narrow`, window texts as UTF-16
 * in `wide`, both indexed by the same integer keys the launcher looks up. Accepted input goes
 * through parseOk and refused input through parseError, whose result is matched by substring, so
 * the wording of the messages is pinned here as well. The config paths are plain strings: they
 * give relative sources a folder and put a prefix on errors, and no test here creates a file.
 */
#include "tools/mediabuild/config_file.h"

#include <gtest/gtest.h>

namespace {

// The expectation is not fatal, so after a failed parse the caller goes on with whatever config
// holds. A lookup with at() then throws, which gtest reports as a failure of that test.
MediaConfig parseOk(const std::string& json, const std::string& path = "dir/cfg.json") {
  MediaConfig config;
  std::string error;
  EXPECT_TRUE(parseMediaConfig(json, path, config, error)) << error;
  return config;
}

// The path is fixed to "cfg.json", which is why expected messages that pin their beginning start
// with "cfg.json: ".
std::string parseError(const std::string& json) {
  MediaConfig config;
  std::string error;
  EXPECT_FALSE(parseMediaConfig(json, "cfg.json", config, error)) << json;
  return error;
}

// Only the listed names are checked, so a new setting needs its own row here to have its number
// pinned.
TEST(ConfigFile, SettingNamesMapToKeys) {
  struct Case {
    const char* name;
    int32_t key;
    // Picks the value that must be accepted, the value that must be refused and the message
    // expected for the refusal.
    bool integer;
  } cases[] = {
      {"redirect_stderr", 102, true},      {"stderr_file", 103, false},
      {"redirect_stdout", 104, true},      {"stdout_file", 105, false},
      {"launcher_flag", 106, true},        {"launcher_type", 107, true},
      {"class_path", 121, false},          {"main_class", 122, false},
      {"vm_options", 123, false},          {"arguments", 124, false},
      {"j_options", 125, true},            {"min_version", 126, false},
      {"max_version", 127, false},         {"search_sequence", 128, false},
      {"allow_prerelease", 130, true},     {"require_jdk", 131, true},
      {"working_directory", 146, false},   {"download_url", 150, false},
      {"jre_tar_size", 151, true},         {"vm_type_dir", 152, false},
      {"jre_packed", 153, true},           {"direct_mode", 155, true},
      {"auto_download", 157, true},        {"global_instance", 158, true},
      {"no_window_timeout", 159, true},    {"installations_value", 160, false},
      {"prefer_installed", 161, true},     {"error_caption", 1000, false},
      {"error_jvm_start", 1005, false},    {"error_classpath", 1006, false},
      {"error_env_var", 1008, false},      {"error_internal", 1009, false},
      {"error_main_class", 1010, false},   {"error_main_method", 1011, false},
      {"error_no_temp", 1015, false},      {"error_no_jvm", 1016, false},
      {"error_env_jvm", 1017, false},      {"error_damaged_jvm", 1019, false},
      {"family", 2001, false},             {"velkit_dir", 10003, false},
      {"native_lib_dirs", 10004, false},   {"pass_communication_file", 10005, true},
      {"vm_options_file", 10013, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A JSON literal ready to paste: 42 stands bare, while v carries its own quotes.
    std::string value = c.integer ? "42" : "\"v\"";
    // A download URL alone is refused: nothing would check what arrives.
    if (std::string(c.name) == "download_url") value += ", \"download_unverified\": 1";
    // The extra pair for download_url lands in the same settings object: {"download_url": "v",
    // "download_unverified": 1}.
    MediaConfig config = parseOk(std::string("{\"settings\": {\"") + c.name + "\": " + value + "}}");
    // Integers are stored as decimal text too, so 42 comes back as "42".
    EXPECT_EQ(config.narrow.at(c.key), c.integer ? "42" : "v");
    // The other kind of value is refused.
    std::string wrong = c.integer ? "\"42\"" : "42";
    // For download_url this passes 42 without download_unverified, and the type error is still the
    // one expected, so a wrong type has to be reported ahead of the missing digest.
    std::string error = parseError(std::string("{\"settings\": {\"") + c.name + "\": " + wrong + "}}");
    EXPECT_NE(error.find(c.integer ? "must be an integer or a boolean" : "must be a string"), std::string::npos)
        << error;
  }
}

TEST(ConfigFile, VmOptionsFileIsWrittenOnlyWhenGiven) {
  // Absent, the key stays out of the table and the launcher reads the file beside it.
  EXPECT_EQ(parseOk(R"({"settings": {}})").narrow.count(10013), 0u);
  // False is written as "0" and not dropped. The key therefore has three states: absent, "0" and
  // "1".
  EXPECT_EQ(parseOk(R"({"settings": {"vm_options_file": false}})").narrow.at(10013), "0");
  EXPECT_EQ(parseOk(R"({"settings": {"vm_options_file": true}})").narrow.at(10013), "1");
  EXPECT_NE(parseError(R"({"settings": {"vm_options_file": "no"}})").find("must be an integer or a boolean"),
            std::string::npos);
  // A name and its number share one slot. A setting of 0 already occupies it, so the numbered key
  // is a clash and not an override.
  EXPECT_NE(parseError(R"({"settings": {"vm_options_file": 0}, "keys": {"10013": 1}})").find("already set"),
            std::string::npos);
}

TEST(ConfigFile, TextNamesMapToKeys) {
  // The position gives the key, 20001 plus the index: "caption" at index 12 is 20013. The nullptr
  // at index 16 holds the place of 20017, and without it "disk_full" and the names after it would
  // be tested one key too low.
  const char* names[] = {"download_status", "download_init_failed", "download_failed", "locate_title",
                         "locate_or_download", "locate_only", "preparing", "download_progress", "connecting",
                         "download_button", "locate_button", "cancel_button", "caption", "java_timeout",
                         "previous_run", "corrupted", nullptr, "disk_full", "min_version_label",
                         "max_version_label"};
  // The bound is the length of the list written out by hand, so it has to grow with the list or
  // added names go untested.
  for (int i = 0; i < 20; ++i) {
    if (!names[i]) continue;  // 20017 has no name
    SCOPED_TRACE(names[i]);
    MediaConfig config = parseOk(std::string("{\"texts\": {\"") + names[i] + "\": \"x\"}}");
    EXPECT_EQ(config.wide.at(20001 + i), u"x");
  }
}

TEST(ConfigFile, ValuesAreConverted) {
  MediaConfig config = parseOk(R"({
    // comments are allowed
    "settings": {"launcher_type": true, "direct_mode": false, "jre_tar_size": 2147483647,
                 "error_caption": "Gr\u00f6\u00dfe", "redirect_stderr": -1},
    "keys": {"4711": "raw narrow value", "4712": 5, "-3": true, "4713": 9007199254740993},
    "texts": {"caption": "\u65e5\u672c\u8a9e", "20017": "x", "30000": "\ud83d\ude00"}
  })");
  EXPECT_EQ(config.narrow.at(107), "1");
  EXPECT_EQ(config.narrow.at(155), "0");
  // The largest value a named integer setting takes; one more is refused in RefusedConfigs.
  EXPECT_EQ(config.narrow.at(151), "2147483647");
  // The literal is split because a \x escape swallows every hex digit after it, and "e" is one:
  // "\xDFe" would be a single escape.
  EXPECT_EQ(config.narrow.at(1000), "Gr\xF6\xDF" "e");  // code page 1252
  EXPECT_EQ(config.narrow.at(102), "-1");
  EXPECT_EQ(config.narrow.at(4711), "raw narrow value");
  EXPECT_EQ(config.narrow.at(4712), "5");
  // Numbered keys may be negative, and booleans become "1" or "0" here as they do for named
  // settings.
  EXPECT_EQ(config.narrow.at(-3), "1");
  // This is 2^53 + 1, which a double would round to 9007199254740992, so the value must stay an
  // integer all the way. It also shows that values under "keys" are not held to the 32-bit range
  // of named settings.
  EXPECT_EQ(config.narrow.at(4713), "9007199254740993");
  // Wide texts do not pass through the code page: these characters are accepted although 1252 has
  // none of them.
  EXPECT_EQ(config.wide.at(20013), (std::u16string{0x65E5, 0x672C, 0x8A9E}));
  // 20017 has no name, but its number still works under "texts".
  EXPECT_EQ(config.wide.at(20017), u"x");
  // One character outside the basic plane is kept as its surrogate pair, two UTF-16 units.
  EXPECT_EQ(config.wide.at(30000), (std::u16string{0xD83D, 0xDE00}));
  // Neither "checksum" nor "code_page" is given above, so these two are the defaults.
  EXPECT_TRUE(config.checksum);
  EXPECT_EQ(config.codePage, 1252);
  // No files: the launcher is told so explicitly.
  EXPECT_EQ(config.narrow.at(2002), "0");
  EXPECT_EQ(config.narrow.at(2003), "");
}

TEST(ConfigFile, CodePageAppliesToNarrowTexts) {
  MediaConfig config = parseOk(R"({"code_page": 932, "settings": {"main_class": "\u65e5\u672c"},
                                   "files": ["\u65e5.txt"], "checksum": false})");
  EXPECT_EQ(config.codePage, 932);
  EXPECT_FALSE(config.checksum);
  // Two characters become four bytes. The last, 0x7B, is also the ASCII code of "{", so a byte of
  // this text cannot be judged without the one before it.
  EXPECT_EQ(config.narrow.at(122), "\x93\xFA\x96\x7B");
  // The file list uses the same code page as the settings. No split literal is needed, since "."
  // ends the \x escape.
  EXPECT_EQ(config.narrow.at(2003), "\x93\xFA.txt");
}

// Sections stay in the order written, while the entries inside each one are sorted by key:
// "corrupted" (20016) is written before "caption" (20013) and comes out after it.
TEST(ConfigFile, LanguageSectionsKeepOrderAndSortEntries) {
  MediaConfig config = parseOk(R"({"languages": [
      {"prefix": "de", "texts": {"corrupted": "Besch\u00e4digt", "caption": "Einrichtung"}},
      {"prefix": "", "texts": {}},
      {"prefix": "de_AT", "texts": {"20013": "Installation"}}]})");
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(config.sections.size(), 3u);
  EXPECT_EQ(config.sections[0].prefix, "de");
  ASSERT_EQ(config.sections[0].entries.size(), 2u);
  EXPECT_EQ(config.sections[0].entries[0], (std::pair<int32_t, std::u16string>(20013, u"Einrichtung")));
  EXPECT_EQ(config.sections[0].entries[1], (std::pair<int32_t, std::u16string>(20016, u"Besch\u00e4digt")));
  // An empty prefix with no texts is still a section of its own and keeps its place.
  EXPECT_EQ(config.sections[1].prefix, "");
  EXPECT_TRUE(config.sections[1].entries.empty());
  // This section sets 20013, as "de" does through "caption". A key may be set only once within a
  // section, but different sections can share it.
  EXPECT_EQ(config.sections[2].prefix, "de_AT");
}

TEST(ConfigFile, FilesGiveKeys2002And2003AndSourcesRelativeToTheConfig) {
  // The doubled backslashes are JSON escapes for a single one. Entries are either a bare name or
  // an object whose "source" may be left out.
  MediaConfig config = parseOk(R"({"files": [
      {"name": "lib\\app.jar", "source": "build/app.jar"},
      "plain.txt",
      "docs\\read me.txt",
      {"name": "abs.bin", "source": "/opt/abs.bin"},
      {"name": "same.txt"}]})",
                               "conf/cfg.json");
  ASSERT_EQ(config.files.size(), 5u);
  EXPECT_EQ(config.narrow.at(2002), "5");
  // Names are joined with ";" in config order and keep their backslashes, whatever their sources
  // are.
  EXPECT_EQ(config.narrow.at(2003), "lib\\app.jar;plain.txt;docs\\read me.txt;abs.bin;same.txt");
  // Relative sources start from the config's folder: "conf/cfg.json" and "build/app.jar" give
  // "conf/build/app.jar".
  EXPECT_EQ(config.files[0].sourcePath, "conf/build/app.jar");
  EXPECT_EQ(config.files[1].sourcePath, "conf/plain.txt");
  // With no source the name doubles as the path, and its backslash turns into a slash.
  EXPECT_EQ(config.files[2].sourcePath, "conf/docs/read me.txt");
  // An absolute source is taken as it stands.
  EXPECT_EQ(config.files[3].sourcePath, "/opt/abs.bin");
  EXPECT_EQ(config.files[4].sourcePath, "conf/same.txt");

  // A config path without a folder adds no prefix, not even "./".
  EXPECT_EQ(parseOk(R"({"java_data": "x/extra.bin"})", "cfg.json").javaDataPath, "x/extra.bin");
  EXPECT_EQ(parseOk(R"({"java_data": "extra.bin"})", "/a/b/cfg.json").javaDataPath, "/a/b/extra.bin");
}

// Among the less obvious rows, 4294967296 is 2^32 and would wrap to key 0 if cut to 32 bits. Names
// that differ only in case count as duplicates, and a name cannot be both a file and the folder of
// another file. Keys 2002 and 2003 are computed from "files", so setting them by hand is refused.
TEST(ConfigFile, RefusedConfigs) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"{", "cfg.json: invalid JSON: parse error at line 1, column 2"},
      {"[]", "cfg.json: the top level must be a JSON object"},
      {R"({"setings": {}})", "cfg.json: unknown field \"setings\""},
      {R"({"settings": {"mian_class": "x"}})", "cfg.json: unknown setting \"mian_class\""},
      {R"({"settings": []})", "cfg.json: \"settings\" must be an object"},
      {R"({"settings": {"launcher_type": 1.5}})", "setting \"launcher_type\" must be an integer or a boolean"},
      {R"({"settings": {"launcher_type": 2147483648}})", "setting \"launcher_type\" is out of the 32-bit integer range"},
      {R"({"settings": {"main_class": null}})", "setting \"main_class\" must be a string"},
      {R"({"settings": {"main_class": "\u65e5"}})",
       "setting \"main_class\": character U+65E5 is not representable in code page 1252"},
      {R"({"settings": {"main_class": "a\u0000b"}})", "setting \"main_class\" contains a NUL character"},
      {R"({"settings": {"main_class": "a", "main_class": "b"}})", "name \"main_class\" appears twice in one JSON object"},
      {R"({"settings": {"main_class": "a"}, "keys": {"122": "b"}})",
       "key \"122\": key 122 is already set by setting \"main_class\""},
      {R"({"keys": {"abc": "x"}})", "key \"abc\" is not a 32-bit decimal number"},
      {R"({"keys": {"4294967296": "x"}})", "key \"4294967296\" is not a 32-bit decimal number"},
      {R"({"keys": {"2002": 3}})", "key \"2002\": key 2002 is reserved (it is written from \"files\")"},
      {R"({"keys": {"2003": "a"}})", "key 2003 is reserved"},
      {R"({"keys": {"5": [1]}})", "key \"5\" must be a string, an integer or a boolean"},
      {R"({"texts": {"captoin": "x"}})", "cfg.json: unknown text \"captoin\""},
      {R"({"texts": {"caption": 1}})", "text \"caption\" must be a string"},
      {R"({"texts": {"caption": "a", "20013": "b"}})", "text \"20013\": key 20013 is already set by text \"caption\""},
      {R"({"texts": {"2002": "a"}})", "key 2002 is reserved"},
      {R"({"languages": {}})", "\"languages\" must be an array"},
      {R"({"languages": [{"texts": {}}]})", "languages[0]: \"prefix\" must be a string"},
      {R"({"languages": [{"prefix": "de", "text": {}}]})", "languages[0]: unknown field \"text\""},
      {R"({"languages": [{"prefix": "de", "texts": {"captoin": "x"}}]})", "language \"de\": unknown text \"captoin\""},
      {R"({"files": "a.txt"})", "\"files\" must be an array"},
      {R"({"files": [5]})", "files[0] must be a string or an object"},
      {R"({"files": [{"source": "a"}]})", "files[0]: \"name\" must be a string"},
      {R"({"files": [{"name": "a", "src": "a"}]})", "files[0]: unknown field \"src\""},
      {R"({"files": [{"name": "a", "source": ""}]})", "file \"a\": empty source path"},
      {R"({"files": ["a/b.txt"]})", "unsafe file name \"a/b.txt\": forward slash"},
      {R"({"files": ["a\\b\\c.txt"]})", "unsafe file name \"a\\b\\c.txt\": more than one directory level"},
      {R"({"files": ["..\\x"]})", "unsafe file name \"..\\x\": \"..\" component"},
      {R"({"files": ["lib\\a.jar", "LIB\\A.JAR"]})", "duplicate file name \"LIB\\A.JAR\" (same as \"lib\\a.jar\")"},
      {R"({"files": ["lib", "lib\\a.jar"]})", "file name \"lib\" is also the folder of \"lib\\a.jar\""},
      {R"({"files": ["\u65e5.txt"]})", "file name \"\xE6\x97\xA5.txt\": character U+65E5 is not representable"},
      {R"({"checksum": 1})", "\"checksum\" must be true or false"},
      {R"({"code_page": 4})", "unsupported code page 4"},
      {R"({"code_page": "1252"})", "\"code_page\" must be an integer"},
      {R"({"java_data": ""})", "\"java_data\" must be a non-empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error = parseError(c.json);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Every refusal has to fit on one line, JSON syntax errors included.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(ConfigFile, NameListLongerThanTheLauncherReadsIsRefused) {
  std::string files;
  // Each name is 21 characters plus its number, 9490 for all 400, and 399 separators bring the
  // joined list to 9889, well past 8191.
  for (int i = 0; i < 400; ++i) files += std::string(files.empty() ? "" : ",") + "\"file_name_number_" + std::to_string(i) + ".txt\"";
  std::string error = parseError("{\"files\": [" + files + "]}");
  EXPECT_NE(error.find("the launcher reads at most 8191"), std::string::npos) << error;
}

}  // namespace
