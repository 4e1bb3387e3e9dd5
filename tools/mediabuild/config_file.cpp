/*
 * Turns a media build's JSON configuration into a MediaConfig and stops at the first mistake with
 * one line naming the config file and the entry. parseMediaConfig parses the text and hands the
 * top-level fields to readers that share a Context: the result, the error and a record of what set
 * which narrow key. Order matters: the code page comes before narrow text, the Java side's jar
 * joins the list before the files are read, and download rules and default texts wait for settings
 * and keys. loadMediaConfig adds reading the file and hashing a download archive that needs no
 * conversion.
 */
#include "tools/mediabuild/config_file.h"

#include "base/config_keys.h"
#include "base/config_store.h"
#include "tools/mediabuild/class_path_spec.h"
#include "tools/mediabuild/code_page.h"
#include "tools/mediabuild/default_texts.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/file_names.h"
#include "tools/mediabuild/runtime_archive.h"
#include "tools/mediabuild/sha256.h"
#include "tools/mediabuild/text_encoding.h"

#include <nlohmann/json.hpp>

// The Java side jar of this build (javaside/CMakeLists.txt); empty without one.
#ifndef MEDIABUILD_JAVASIDE_JAR
#define MEDIABUILD_JAVASIDE_JAR ""
#endif

#include <cerrno>
#include <limits>
#include <set>

// File order, so that messages name the first offending entry as the user wrote it.
using json = nlohmann::ordered_json;

namespace {

// The launcher reads the name list into an 8192-byte buffer.
constexpr size_t kMaxFileNamesBytes = 8191;

// The shared table of named keys, looked up by name within one kind.
const NamedConfigKey* findName(ConfigKeyKind kind, const std::string& name) {
  for (const NamedConfigKey& k : kNamedConfigKeys)
    if (k.kind == kind && name == k.name) return &k;
  return nullptr;
}

// State that the readers pass along for one parse. `out` and `error` refer to the caller's
// objects, so results land there at once and a parse that fails can leave `out` partly filled.
struct Context {
  std::string path;
  std::string baseDir;
  MediaConfig& out;
  std::string& error;
  std::map<int32_t, std::string> narrowOrigin;  // key -> what set it, for messages
};

// Always returns false, so a reader can report and leave in one step with `return fail(...)`. It
// overwrites `error`, so the first failure has to end the parse.
bool fail(Context& cx, const std::string& message) {
  cx.error = cx.path + ": " + message;
  return false;
}

// "4711" -> 4711; optional minus sign, decimal digits, int32 range.
bool parseKeyNumber(const std::string& text, int32_t& key) {
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  // Empty text stops here, and at most ten digits go on, so `v` cannot overflow 64 bits. A lone
  // "-" keeps i at 0 and fails the digit test below.
  if (i == text.size() || text.size() - i > 10) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  // The range is tested after the sign is applied: "-2147483648" passes and "2147483648" does not.
  // Leading zeros are accepted, so "007" and "7" give the same key, and callers have to look for
  // duplicates by number, not by spelling.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  key = static_cast<int32_t>(v);
  return true;
}

// Keeps the user away from the two keys that readFiles writes itself; a value given here would be
// overwritten there without a message.
bool checkReserved(Context& cx, int32_t key, const std::string& what) {
  if (key != keyNumber(ConfigKey::FileCount) && key != keyNumber(ConfigKey::FileNames)) return true;
  return fail(cx, what + ": key " + std::to_string(key) + " is reserved (it is written from \"files\")");
}

// Converts a text to the configured code page, so cx.out.codePage has to be final before the first
// call. A failed conversion becomes an error that starts with `what`.
bool narrowText(Context& cx, const std::string& what, const std::string& utf8, std::string& out) {
  if (utf8.find('\0') != std::string::npos) return fail(cx, what + " contains a NUL character");
  std::string problem;
  if (!utf8ToCodePage(utf8, cx.out.codePage, out, problem)) return fail(cx, what + ": " + problem);
  return true;
}

bool wideText(Context& cx, const std::string& what, const std::string& utf8, std::u16string& out) {
  if (utf8.find('\0') != std::string::npos) return fail(cx, what + " contains a NUL character");
  std::string problem;
  if (!utf8ToUtf16(utf8, out, problem)) return fail(cx, what + ": " + problem);
  return true;
}

// Stores a narrow value and keeps a key from being set twice, be it by name under "settings" or by
// number under "keys". The value must already be in code-page bytes.
bool putNarrow(Context& cx, int32_t key, const std::string& what, std::string value) {
  // emplace leaves an existing entry alone, so `it` then still names the first setter and the
  // message can quote both.
  auto [it, fresh] = cx.narrowOrigin.emplace(key, what);
  if (!fresh) return fail(cx, what + ": key " + std::to_string(key) + " is already set by " + it->second);
  cx.out.narrow[key] = std::move(value);
  return true;
}

// The kind of the named key decides which JSON types are taken. Integers and booleans end up as
// decimal text, since the narrow table holds strings: true is stored as "1".
bool readSettings(Context& cx, const json& settings) {
  if (!settings.is_object()) return fail(cx, "\"settings\" must be an object");
  for (const auto& [name, value] : settings.items()) {
    std::string what = "setting " + quoteText(name);
    std::string text;
    if (const NamedConfigKey* k = findName(ConfigKeyKind::Int, name)) {
      if (value.is_boolean()) {
        text = value.get<bool>() ? "1" : "0";
      } else if (value.is_number_integer()) {
        // Unsigned values are compared as uint64_t. Read as int64_t, 18446744073709551615 would
        // turn into -1 and pass the range test.
        bool inRange = value.is_number_unsigned()
                           ? value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                           : value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                 value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
        if (!inRange) return fail(cx, what + " is out of the 32-bit integer range");
        text = std::to_string(value.get<int64_t>());
      } else {
        return fail(cx, what + " must be an integer or a boolean");
      }
      if (!putNarrow(cx, keyNumber(k->key), what, text)) return false;
    } else if (const NamedConfigKey* s = findName(ConfigKeyKind::String, name)) {
      std::string utf8;
      // Only the class path may also be a list; it is turned into one UTF-8 string first and then
      // takes the same route as a plain one.
      if (s->key == ConfigKey::ClassPath && value.is_array()) {
        std::string problem;
        if (!classPathFromObjects(value, utf8, problem)) return fail(cx, "setting " + problem);
      } else if (value.is_string()) {
        utf8 = value.get<std::string>();
      } else {
        return fail(cx, what + (s->key == ConfigKey::ClassPath ? " must be a string or a list of entries"
                                                                : " must be a string"));
      }
      if (!narrowText(cx, what, utf8, text) || !putNarrow(cx, keyNumber(s->key), what, text))
        return false;
    } else {
      return fail(cx, "unknown setting " + quoteText(name));
    }
  }
  return true;
}

// Reads values by key number, for keys with or without a name. The type is not tied to the key, so
// a key that also has a named setting may be given as a string, an integer or a boolean here.
bool readKeys(Context& cx, const json& keys) {
  if (!keys.is_object()) return fail(cx, "\"keys\" must be an object");
  for (const auto& [name, value] : keys.items()) {
    std::string what = "key " + quoteText(name);
    int32_t key = 0;
    if (!parseKeyNumber(name, key)) return fail(cx, what + " is not a 32-bit decimal number");
    if (!checkReserved(cx, key, what)) return false;
    std::string text;
    if (value.is_boolean()) {
      text = value.get<bool>() ? "1" : "0";
    } else if (value.is_number_unsigned()) {
      // Integers are not held to the 32-bit range that readSettings demands: 3000000000 is stored
      // as "3000000000" here but refused there.
      text = std::to_string(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
      text = std::to_string(value.get<int64_t>());
    } else if (value.is_string()) {
      if (!narrowText(cx, what, value.get<std::string>(), text)) return false;
    } else {
      return fail(cx, what + " must be a string, an integer or a boolean");
    }
    if (!putNarrow(cx, key, what, text)) return false;
  }
  return true;
}

// Texts by name or number into `into`; `where` prefixes the messages.
bool readTexts(Context& cx, const json& texts, const std::string& where,
               std::map<int32_t, std::u16string>& into) {
  if (!texts.is_object()) return fail(cx, where + "\"texts\" must be an object");
  // Only duplicates within this one object count, such as a text given by name and again by its
  // number. A language may repeat keys of the top-level texts, as each call starts with an empty
  // map.
  std::map<int32_t, std::string> origin;
  for (const auto& [name, value] : texts.items()) {
    std::string what = where + "text " + quoteText(name);
    int32_t key = 0;
    if (const NamedConfigKey* k = findName(ConfigKeyKind::Text, name)) key = keyNumber(k->key);
    else if (!parseKeyNumber(name, key)) return fail(cx, where + "unknown text " + quoteText(name));
    if (!checkReserved(cx, key, what)) return false;
    if (!value.is_string()) return fail(cx, what + " must be a string");
    auto [it, fresh] = origin.emplace(key, what);
    if (!fresh) return fail(cx, what + ": key " + std::to_string(key) + " is already set by " + it->second);
    if (!wideText(cx, what, value.get<std::string>(), into[key])) return false;
  }
  return true;
}

bool readLanguages(Context& cx, const json& languages) {
  if (!languages.is_array()) return fail(cx, "\"languages\" must be an array");
  for (size_t i = 0; i < languages.size(); ++i) {
    const json& entry = languages[i];
    std::string at = "languages[" + std::to_string(i) + "]";
    if (!entry.is_object()) return fail(cx, at + " must be an object");
    for (const auto& [field, value] : entry.items())
      if (field != "prefix" && field != "texts") return fail(cx, at + ": unknown field " + quoteText(field));
    auto prefix = entry.find("prefix");
    if (prefix == entry.end() || !prefix->is_string()) return fail(cx, at + ": \"prefix\" must be a string");
    LanguageSection section;
    std::string where = "language " + quoteText(prefix->get<std::string>()) + ": ";
    if (!narrowText(cx, where + "prefix", prefix->get<std::string>(), section.prefix)) return false;
    // A std::map sorts by key number, which gives the section its ascending order whatever the
    // order in the file: keys 20 and 7 are stored as 7, 20.
    std::map<int32_t, std::u16string> texts;
    auto t = entry.find("texts");
    if (t != entry.end() && !readTexts(cx, *t, where, texts)) return false;
    for (const auto& [key, text] : texts) section.entries.emplace_back(key, tableText(text));
    cx.out.sections.push_back(std::move(section));
  }
  return true;
}

// Checks the names, resolves the sources and writes the file count and the name list. Entry i of
// out.files matches name i of the list, since both grow in the same step.
bool readFiles(Context& cx, const json& files) {
  if (!files.is_array()) return fail(cx, "\"files\" must be an array");
  std::map<std::string, std::string> byFolded;  // folded name -> name
  std::map<std::string, std::string> folders;   // folded folder -> name using it
  std::string names;
  for (size_t i = 0; i < files.size(); ++i) {
    const json& entry = files[i];
    std::string at = "files[" + std::to_string(i) + "]";
    IncludedFile file;
    std::string source;
    if (entry.is_string()) {
      file.name = source = entry.get<std::string>();
    } else if (entry.is_object()) {
      for (const auto& [field, value] : entry.items())
        if (field != "name" && field != "source") return fail(cx, at + ": unknown field " + quoteText(field));
      auto name = entry.find("name");
      auto src = entry.find("source");
      if (name == entry.end() || !name->is_string()) return fail(cx, at + ": \"name\" must be a string");
      if (src != entry.end() && !src->is_string()) return fail(cx, at + ": \"source\" must be a string");
      file.name = name->get<std::string>();
      source = src == entry.end() ? file.name : src->get<std::string>();
    } else {
      return fail(cx, at + " must be a string or an object");
    }
    std::string problem;
    if (!checkIncludedFileName(file.name, problem))
      return fail(cx, "unsafe file name " + quoteText(file.name) + ": " + problem);
    if (source.empty()) return fail(cx, "file " + quoteText(file.name) + ": empty source path");
    // The size limit below applies to code-page bytes, not to the UTF-8 form, so names are
    // converted before they are joined.
    std::string tableName;
    if (!narrowText(cx, "file name " + quoteText(file.name), file.name, tableName)) return false;

    std::string folded = foldFileName(file.name);
    auto [it, fresh] = byFolded.emplace(folded, file.name);
    if (!fresh) return fail(cx, "duplicate file name " + quoteText(file.name) + " (same as " + quoteText(it->second) + ")");
    // For "lib\a.jar" the part before the first backslash, "lib", is noted as a folder. emplace
    // keeps the first file that uses it, for the message.
    size_t slash = folded.find('\\');
    if (slash != std::string::npos) folders.emplace(folded.substr(0, slash), file.name);
    file.sourcePath = resolveRelative(cx.baseDir, source);
    if (!names.empty()) names += ';';
    names += tableName;
    cx.out.files.push_back(std::move(file));
  }
  // Done after the loop because a file and a folder of the same name may come in either order:
  // "lib" next to "lib\a.jar" would need one path to be both file and folder.
  for (const auto& [folded, name] : byFolded) {
    auto f = folders.find(folded);
    if (f != folders.end())
      return fail(cx, "file name " + quoteText(name) + " is also the folder of " + quoteText(f->second));
  }
  if (names.size() > kMaxFileNamesBytes)
    return fail(cx, "the file names take " + std::to_string(names.size()) +
                        " bytes; the launcher reads at most " + std::to_string(kMaxFileNamesBytes));
  // Written directly and not through putNarrow. With no files the count is "0" and the list is
  // empty, so both keys exist after a successful parse.
  cx.out.narrow[keyNumber(ConfigKey::FileCount)] = std::to_string(cx.out.files.size());
  cx.out.narrow[keyNumber(ConfigKey::FileNames)] = names;
  return true;
}

bool isLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A download is only ever offered with a way to check what arrives: the
// archive's SHA-256 (given, or computed from "download_archive"), or the
// explicit statement that it goes unverified. The digest is written in lower
// case, however it was given.
bool checkDownload(Context& cx) {
  const int32_t digestKey = keyNumber(ConfigKey::DownloadSha256);
  const int32_t unverifiedKey = keyNumber(ConfigKey::DownloadUnverified);
  const int32_t urlKey = keyNumber(ConfigKey::DownloadUrl);
  auto digest = cx.out.narrow.find(digestKey);
  if (digest != cx.out.narrow.end()) {
    std::string lower = digest->second;
    for (char& c : lower)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!isLowerHexDigest(lower))
      return fail(cx, cx.narrowOrigin[digestKey] + " must be a SHA-256 digest of 64 hexadecimal digits");
    digest->second = lower;
    // The archive's own digest goes under the same key, so a given one would be lost.
    if (!cx.out.downloadArchivePath.empty())
      return fail(cx, "\"download_archive\" and " + cx.narrowOrigin[digestKey] + " both give the archive's digest");
  }
  // A named archive counts as a digest although none is computed yet; that happens in
  // loadMediaConfig, or after conversion.
  bool hasDigest = digest != cx.out.narrow.end() || !cx.out.downloadArchivePath.empty();
  auto unverified = cx.out.narrow.find(unverifiedKey);
  // A setting of 0 or false reads as not stated, the same as no setting at all.
  bool isUnverified = unverified != cx.out.narrow.end() && parseConfigInt(unverified->second) != 0;
  if (hasDigest && isUnverified)
    return fail(cx, cx.narrowOrigin[unverifiedKey] + " says the download is unverified, but a digest is given");
  auto url = cx.out.narrow.find(urlKey);
  if (url != cx.out.narrow.end() && !url->second.empty() && !hasDigest && !isUnverified)
    return fail(cx, cx.narrowOrigin[urlKey] +
                        ": a download needs the archive's SHA-256 (\"download_archive\" or the setting "
                        "\"download_sha256\"), or the setting \"download_unverified\" to accept it unchecked");
  return true;
}

// "java_side": true (the jar built with this builder), false, or the path of
// a Java side jar; it joins the included files as "javaside.jar", where the
// launcher's class path takes every jar of the run directory.
bool addJavaSide(Context& cx, const json& setting, json& files) {
  // Compared with folded names below, so it has to be spelled the way foldFileName spells its
  // result.
  static const char kName[] = "javaside.jar";
  std::string source;
  if (setting.is_boolean()) {
    if (!setting.get<bool>()) return true;
    source = MEDIABUILD_JAVASIDE_JAR;
    if (source.empty()) return fail(cx, "\"java_side\": this mediabuild knows no Java side jar; give its path");
  } else if (setting.is_string() && !setting.get<std::string>().empty()) {
    source = setting.get<std::string>();
  } else {
    return fail(cx, "\"java_side\" must be true, false or the path of the Java side's jar");
  }
  if (!files.is_array()) return true;  // readFiles names the problem
  for (const json& entry : files) {
    const json* name = entry.is_object() && entry.contains("name") ? &entry["name"] : &entry;
    if (name->is_string() && foldFileName(name->get<std::string>()) == kName)
      return fail(cx, "file name " + quoteText(name->get<std::string>()) + " is the Java side's (\"java_side\")");
  }
  // Added at the end, so it comes last in the name list and goes through the same checks in
  // readFiles as the user's files, including the limit on the names' total size.
  files.push_back(json{{"name", kName}, {"source", source}});
  return true;
}

// Parses with comments allowed; a name given twice in one object is an error
// (the JSON library would silently keep the last one).
bool parseJson(const std::string& text, json& doc, std::string& problem) {
  // One set of names per object that is still open, innermost last. Thus "prefix" may occur in
  // each language, but not twice in the same one.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == json::parse_event_t::key && !open.empty() && duplicate.empty()) {
      if (!open.back().insert(parsed.get<std::string>()).second) duplicate = parsed.get<std::string>();
    }
    return true;
  };
  try {
    doc = json::parse(text, watch, true, true);
  } catch (const json::exception& e) {
    // Cuts the library's tag off: "[json.exception.parse_error.101] parse error at ..." becomes
    // "parse error at ...". A message of another shape stays whole.
    std::string message = e.what();
    size_t end = message.find("] ");
    if (message.rfind("[json.exception", 0) == 0 && end != std::string::npos) message.erase(0, end + 2);
    problem = "invalid JSON: " + message;
    return false;
  }
  if (!duplicate.empty()) {
    problem = "name " + quoteText(duplicate) + " appears twice in one JSON object";
    return false;
  }
  return true;
}

}  // namespace

bool parseMediaConfig(const std::string& jsonText, const std::string& configPath, MediaConfig& out,
                      std::string& error) {
  // Drops what an earlier call left; the readers add to the maps and lists and would otherwise mix
  // two configurations.
  out = MediaConfig();
  Context cx{configPath, directoryOf(configPath), out, error, {}};
  json doc;
  std::string problem;
  if (!parseJson(jsonText, doc, problem)) return fail(cx, problem);
  if (!doc.is_object()) return fail(cx, "the top level must be a JSON object");
  static const std::set<std::string> kFields = {"settings", "keys",      "texts",    "languages",       "files",
                                                "java_data", "checksum", "code_page", "download_archive",
                                                "java_side", "default_texts", "runtime"};
  // The vendor's resources, read by stub_resources.
  static const std::set<std::string> kResourceFields = {"icon", "version_info", "manifest"};
  for (const auto& [field, value] : doc.items())
    if (!kFields.count(field) && !kResourceFields.count(field))
      return fail(cx, "unknown field " + quoteText(field));
  if (!readStubResourceSettings(doc, cx.baseDir, out.resources, problem)) return fail(cx, problem);

  // Has to precede the readers below: narrowText converts with out.codePage, and 1252 holds when
  // the field is absent.
  if (auto cp = doc.find("code_page"); cp != doc.end()) {
    if (!cp->is_number_integer()) return fail(cx, "\"code_page\" must be an integer");
    int64_t v = cp->get<int64_t>();
    if (v <= 0 || v > 65535 || !codePageKnown(static_cast<int>(v)))
      return fail(cx, "unsupported code page " + cp->dump());
    out.codePage = static_cast<int>(v);
  }
  if (auto sum = doc.find("checksum"); sum != doc.end()) {
    if (!sum->is_boolean()) return fail(cx, "\"checksum\" must be true or false");
    out.checksum = sum->get<bool>();
  }
  if (auto it = doc.find("settings"); it != doc.end() && !readSettings(cx, *it)) return false;
  if (auto it = doc.find("keys"); it != doc.end() && !readKeys(cx, *it)) return false;
  if (auto it = doc.find("texts"); it != doc.end() && !readTexts(cx, *it, "", out.wide)) return false;
  if (auto it = doc.find("languages"); it != doc.end() && !readLanguages(cx, *it)) return false;
  // A copy, so that addJavaSide can append to it without touching `doc`. Absent "files" still give
  // an empty array, and readFiles runs all the same to write its two keys.
  json files = doc.value("files", json::array());
  if (auto it = doc.find("java_side"); it != doc.end() && !addJavaSide(cx, *it, files)) return false;
  if (!readFiles(cx, files)) return false;
  if (auto it = doc.find("java_data"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty())
      return fail(cx, "\"java_data\" must be a non-empty path");
    out.javaDataPath = resolveRelative(cx.baseDir, it->get<std::string>());
  }
  if (auto it = doc.find("download_archive"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty())
      return fail(cx, "\"download_archive\" must be a non-empty path");
    out.downloadArchivePath = resolveRelative(cx.baseDir, it->get<std::string>());
  }
  if (auto it = doc.find("runtime"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty())
      return fail(cx, "\"runtime\" must be the path of a runtime folder, .zip or .tar.gz");
    out.runtimePath = resolveRelative(cx.baseDir, it->get<std::string>());
  }
  if (auto it = doc.find("default_texts"); it != doc.end()) {
    if (!it->is_boolean()) return fail(cx, "\"default_texts\" must be true or false");
    out.defaultTexts = it->get<bool>();
  }
  if (!checkDownload(cx)) return false;
  // Comes last, so that defaults fill only the keys the user left open.
  if (out.defaultTexts) addDefaultTexts(out.narrow, out.wide, out.codePage);
  return true;
}

// The content is parsed first and the digest added after, so a bad configuration is reported
// before a possibly large archive is hashed.
bool loadMediaConfig(const std::string& configPath, MediaConfig& out, std::string& error) {
  FileHandle file;
  int64_t size = 0;
  if (!openInputFile(configPath, file, size, error)) return false;
  std::string text;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  // fread returns 0 at the end of the file and on a read error alike; ferror tells them apart.
  if (std::ferror(file.get())) {
    error = configPath + ": cannot read (" + errorText(errno) + ")";
    return false;
  }
  if (!parseMediaConfig(text, configPath, out, error)) return false;
  // A runtime folder or .zip gets its digest once it is converted (prepareRuntimes).
  if (out.downloadArchivePath.empty() || needsConversion(out.downloadArchivePath)) return true;
  std::string digest;
  if (!sha256File(out.downloadArchivePath, digest, error)) return false;
  // Overwrites nothing the user gave, as checkDownload has refused a digest setting next to
  // "download_archive".
  out.narrow[keyNumber(ConfigKey::DownloadSha256)] = digest;
  return true;
}
