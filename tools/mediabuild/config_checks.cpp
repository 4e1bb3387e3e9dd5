/*
 * Examines a media configuration in three independent ways. checkMediaConfig stops at the first
 * error, configWarnings collects doubtful points without stopping, and checkOutputIsNoInput
 * compares the output path with the paths the build reads. Settings are looked up by key number in
 * the narrow map, whose values are code-page bytes. Names of included files are folded with
 * foldFileName on both sides before they are compared, so a new comparison must fold both sides as
 * well.
 */
#include "tools/mediabuild/config_checks.h"

#include "base/config_keys.h"
#include "base/config_store.h"
#include "tools/mediabuild/class_path_spec.h"
#include "tools/mediabuild/code_page.h"
#include "tools/mediabuild/default_texts.h"
#include "tools/mediabuild/file_identity.h"
#include "tools/mediabuild/file_names.h"
#include "tools/mediabuild/text_encoding.h"

#include <set>

namespace {

bool isLetterByte(unsigned char c) {
  // Bytes of 0x80 and above are letters of the code page; Java takes them.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The builder's name of a key, for messages: `setting "main_class"`, else `key 4711`.
std::string settingName(int32_t key) {
  // Entries of kind Text are passed over, so such a key is reported by its number here; textName
  // is the function that names texts.
  for (const NamedConfigKey& k : kNamedConfigKeys)
    if (keyNumber(k.key) == key && k.kind != ConfigKeyKind::Text) return "setting " + quoteText(k.name);
  return "key " + std::to_string(key);
}

// Narrow and wide texts are looked up separately, so the same number can carry a different name in
// each.
std::string textName(int32_t key, bool wide) {
  if (const DefaultText* t = findDefaultText(key, wide)) return (wide ? "text " : "setting ") + quoteText(t->name);
  return (wide ? "text " : "key ") + std::to_string(key);
}

// Null means that the setting is absent; a setting present but empty gives a pointer to an empty
// string. The pointer leads into the configuration's own map, so it must not outlive the
// configuration.
const std::string* narrowValue(const MediaConfig& config, ConfigKey key) {
  auto it = config.narrow.find(keyNumber(key));
  return it == config.narrow.end() ? nullptr : &it->second;
}

// Integer settings and the values the launcher gives a meaning.
struct IntRange {
  ConfigKey key;
  int32_t low, high;
  const char* meaning;  // for the message
};

// Both bounds are allowed values. For JreTarSize the upper bound is the largest int32_t, so after
// parsing only a negative value can fall outside. The launcher type is not in this table because
// checkMediaConfig tests it separately.
const IntRange kRanges[] = {
    {ConfigKey::RedirectStderr, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::RedirectStdout, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::LauncherFlag, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::JOptions, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::AllowPrerelease, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::RequireJdk, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::JreTarSize, 0, 0x7FFFFFFF, "a size in bytes, 0 or more"},
    {ConfigKey::JrePacked, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::DirectMode, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::AutoDownload, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::GlobalInstance, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::NoWindowTimeout, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::PreferInstalled, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::PassCommunicationFile, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::DownloadUnverified, 0, 1, "0 or 1 (false or true)"},
    {ConfigKey::SingleInstance, 0, 1, "0 or 1 (false or true)"},
};

// Launcher types: 1 windowed (errors in boxes), 5 console with errors in boxes,
// 0 console (errors on standard error); 2 to 4 act as 0.
bool launcherTypeKnown(int32_t type) { return type >= 0 && type <= 5; }

// Accepts digits with an optional leading minus: "-5" passes, while "", "-", "+5" and " 5" do not.
// The number of digits is not limited here.
bool isWholeNumber(const std::string& text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!isDigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Only the name is folded, so the suffix must be passed in its folded form already, as ".jar" is.
bool endsWithFolded(const std::string& name, const char* suffix) {
  std::string folded = foldFileName(name);
  std::string s = suffix;
  return folded.size() >= s.size() && folded.compare(folded.size() - s.size(), s.size(), s) == 0;
}

// A name as a JSON string, for suggestions the user can paste: "lib\\a.jar".
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out + "\"";
}

// Collects the part before the first backslash: "lib\ext\a.jar" adds "lib" but not "lib\ext".
// Files at the top of the run directory add nothing.
std::set<std::string> includedFolders(const MediaConfig& config) {
  std::set<std::string> folders;
  for (const IncludedFile& f : config.files) {
    size_t slash = f.name.find('\\');
    if (slash != std::string::npos) folders.insert(foldFileName(f.name.substr(0, slash)));
  }
  return folders;
}

std::set<std::string> includedNames(const MediaConfig& config) {
  std::set<std::string> names;
  for (const IncludedFile& f : config.files) names.insert(foldFileName(f.name));
  return names;
}

}  // namespace

// atStart is true where a new part of the name has to begin, and there only a letter is accepted.
// "com.example.Main" and "a1.B" pass; "com..Main" fails at the second dot and "1a" at its digit.
bool isJavaBinaryName(const std::string& name) {
  if (name.empty()) return false;
  bool atStart = true;
  for (unsigned char c : name) {
    if (c == '.') {
      if (atStart) return false;
      atStart = true;
    } else if (isLetterByte(c) || (!atStart && isDigit(c))) {
      atStart = false;
    } else {
      return false;
    }
  }
  // Still being at a start means that the name ended in a dot, as in "com.example.".
  return !atStart;
}

// An empty bound means no limit and passes. Otherwise the text starts with a digit, and separators
// stand alone between other characters: "1.8.0_392" passes, "1..8", "11-" and "v11" do not.
bool isReadableVersionBound(const std::string& bound) {
  if (bound.empty()) return true;
  if (!isDigit(static_cast<unsigned char>(bound[0]))) return false;
  bool afterSeparator = false;
  for (unsigned char c : bound) {
    if (c == '.' || c == '_' || c == '-') {
      if (afterSeparator) return false;
      afterSeparator = true;
    } else if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      afterSeparator = false;
    } else {
      return false;
    }
  }
  return !afterSeparator;
}

// Decides at the first differing character. Minimum "9" with maximum "11" compares '9' with '1'
// and fails, although 9 is the smaller number. Minimum "1.8.0_392" with maximum "1.8" passes,
// because only as many characters as the maximum has are compared.
bool boundsCanMeet(const std::string& minimum, const std::string& maximum) {
  if (minimum.empty() || maximum.empty()) return true;
  // strncmp(minimum, maximum, len(maximum)) <= 0: the minimum itself then passes
  // both; otherwise every version at or above the minimum is above the maximum.
  for (size_t i = 0; i < maximum.size(); ++i) {
    // The minimum is a prefix of the maximum, such as "1" and "1.8", and so sorts before it.
    if (i == minimum.size()) return true;
    unsigned char a = static_cast<unsigned char>(minimum[i]), b = static_cast<unsigned char>(maximum[i]);
    if (a != b) return a < b;
  }
  return true;
}

// Sets the error only when it returns false, with the configuration's path in front. Later checks
// build on earlier ones: the bounds are compared only after both have proved readable.
bool checkMediaConfig(const MediaConfig& config, const std::string& configPath, std::string& error) {
  auto fail = [&](const std::string& message) {
    error = configPath + ": " + message;
    return false;
  };
  const std::string* mainClass = narrowValue(config, ConfigKey::MainClass);
  if (!mainClass || mainClass->empty())
    return fail("setting \"main_class\" is missing: name the application's main class, such as \"com.example.Main\"");
  // Checked in UTF-8: a double-byte code page's trail bytes can look like ASCII.
  if (!isJavaBinaryName(decodeFromCodePage(*mainClass, config.codePage)))
    return fail("setting \"main_class\": " + quoteText(*mainClass) +
                " is not a Java class name (dots between the package names and the class, such as "
                "\"com.example.Main\"; no slashes, blanks or trailing dot)");

  for (const IntRange& r : kRanges) {
    const std::string* value = narrowValue(config, r.key);
    if (!value) continue;
    // This comes before parseConfigInt, so a text such as "yes" is reported as no number rather
    // than judged by whatever it would parse to.
    if (!isWholeNumber(*value))
      return fail(settingName(keyNumber(r.key)) + ": " + quoteText(*value) + " is not a whole number");
    int32_t v = parseConfigInt(*value);
    if (v < r.low || v > r.high) return fail(settingName(keyNumber(r.key)) + ": " + *value + " is out of range: " + r.meaning);
  }
  if (const std::string* type = narrowValue(config, ConfigKey::LauncherType)) {
    // The order matters here too: the type is parsed only once the text is known to be a whole
    // number.
    if (!isWholeNumber(*type) || !launcherTypeKnown(parseConfigInt(*type)))
      return fail("setting \"launcher_type\": " + quoteText(*type) +
                  " is out of range: 0 to 5 (1 a windowed program, 5 a console program with errors in "
                  "message boxes, 0 and the others a console program with errors on standard error)");
  }

  // A bound that is not set stays empty, which the checks below accept as no limit.
  std::string minimum, maximum;
  if (const std::string* v = narrowValue(config, ConfigKey::MinVersion)) minimum = *v;
  if (const std::string* v = narrowValue(config, ConfigKey::MaxVersion)) maximum = *v;
  const char* kVersionForm = " is not a Java version (digits, dots and underscores, such as \"1.8\", \"11\" or \"1.8.0_392\")";
  if (!isReadableVersionBound(minimum)) return fail("setting \"min_version\": " + quoteText(minimum) + kVersionForm);
  if (!isReadableVersionBound(maximum)) return fail("setting \"max_version\": " + quoteText(maximum) + kVersionForm);
  if (!boundsCanMeet(minimum, maximum))
    return fail("settings \"min_version\" " + quoteText(minimum) + " and \"max_version\" " + quoteText(maximum) +
                ": no version meets both (the launcher compares versions as text, character by character, "
                "so that \"9\" sorts above \"11\")");

  if (const std::string* classPath = narrowValue(config, ConfigKey::ClassPath)) {
    std::set<std::string> names = includedNames(config), folders = includedFolders(config);
    for (const ClassPathEntry& e : parseClassPath(*classPath)) {
      std::string included = includedPathOf(e.value);
      // Only entries that point into the run directory can be compared with the included files;
      // plain paths and environment variables are not checked.
      if (included.empty() || (e.letter != 'A' && e.letter != 'D' && e.letter != 'S')) continue;
      std::string folded = foldFileName(included);
      bool found = e.letter == 'S' ? folders.count(folded) > 0 : names.count(folded) > 0 || folders.count(folded) > 0;
      if (!found)
        return fail(std::string("setting \"class_path\": ") + (e.letter == 'S' ? "folder " : "file ") +
                    quoteText(included) + " is not among the included files");
    }
  }
  return true;
}

// Returns the warnings in the order found, each with the configuration's path in front; an empty
// list means that nothing stood out.
std::vector<std::string> configWarnings(const MediaConfig& config, const std::string& configPath) {
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& message) { warnings.push_back(configPath + ": " + message); };

  // The launcher takes the jars and zips at the top of the run directory and in
  // its "user" folder; those in other folders only through class path entries.
  std::set<std::string> coveredFiles, coveredFolders = {"user"};
  if (const std::string* classPath = narrowValue(config, ConfigKey::ClassPath)) {
    for (const ClassPathEntry& e : parseClassPath(*classPath)) {
      std::string included = foldFileName(includedPathOf(e.value));
      if (included.empty()) continue;
      // Folders and files are kept apart because an S entry covers the archives below a folder,
      // whereas an A or D entry covers just the one file it names.
      if (e.letter == 'S') coveredFolders.insert(included);
      if (e.letter == 'A' || e.letter == 'D') coveredFiles.insert(included);
    }
  }
  for (const IncludedFile& f : config.files) {
    size_t slash = f.name.find('\\');
    bool archive = endsWithFolded(f.name, ".jar") || endsWithFolded(f.name, ".zip");
    if (archive && slash != std::string::npos && !coveredFiles.count(foldFileName(f.name)) &&
        !coveredFolders.count(foldFileName(f.name.substr(0, slash))))
      warn("included file " + quoteText(f.name) +
           " is not on the class path: add {\"jar\": " + jsonString(f.name) + "} or {\"folder\": " +
           jsonString(f.name.substr(0, slash)) + "} to the setting \"class_path\"");
    bool looksLikeRuntime = endsWithFolded(f.name, ".tar.gz") || endsWithFolded(f.name, ".tgz");
    // The whole name is compared, so "lib\jre.tar.gz" is warned about as well: it has the right
    // file name but is not at the top.
    if (looksLikeRuntime && foldFileName(f.name) != "jre.tar.gz")
      warn("included file " + quoteText(f.name) +
           " looks like a runtime archive, but the launcher unpacks only \"jre.tar.gz\" at the top of the "
           "included files (or give the runtime as \"runtime\")");
  }

  auto checkText = [&](int32_t key, bool wide, const std::u16string& text, const std::string& where) {
    const DefaultText* t = findDefaultText(key, wide);
    // A key without a default text has no list of placeholders to compare with, so it is passed
    // over.
    if (!t) return;
    for (const std::string& p : foreignPlaceholders(*t, text))
      warn(where + textName(key, wide) + " has the placeholder " + quoteText(p) + ", which the launcher does not fill in " +
           "there (it takes: " + placeholderSummary(*t) + ")");
  };
  for (const auto& [key, value] : config.narrow) {
    // Narrow texts are code-page bytes; the placeholders are ASCII.
    std::u16string ascii(value.begin(), value.end());
    checkText(key, false, ascii, "");
  }
  for (const auto& [key, value] : config.wide) checkText(key, true, value, "");
  // The same key can occur in several languages, so these warnings begin with the language's
  // prefix to show which one is meant.
  for (const LanguageSection& section : config.sections)
    for (const auto& [key, value] : section.entries)
      checkText(key, true, builderText(value), "language " + quoteText(section.prefix) + ": ");
  return warnings;
}

// Meant to run before the output is written, since writing over an input would destroy it. The
// error names the first input that matches.
bool checkOutputIsNoInput(const std::string& outPath, const std::string& stubPath, const std::string& configPath,
                          const MediaConfig& config, std::string& error) {
  std::vector<std::pair<std::string, std::string>> inputs = {{"the stub", stubPath},
                                                             {"the configuration", configPath}};
  for (const IncludedFile& f : config.files)
    inputs.push_back({"the source of the included file " + quoteText(f.name), f.sourcePath});
  // Optional inputs that are not set have an empty path and stay out of the list, so they are
  // never compared with the output.
  if (!config.javaDataPath.empty()) inputs.push_back({"the Java side's data (\"java_data\")", config.javaDataPath});
  if (!config.downloadArchivePath.empty())
    inputs.push_back({"the download archive (\"download_archive\")", config.downloadArchivePath});
  if (!config.runtimePath.empty()) inputs.push_back({"the runtime (\"runtime\")", config.runtimePath});
  if (!config.resources.iconPath.empty()) inputs.push_back({"the icon (\"icon\")", config.resources.iconPath});
  for (const auto& [what, path] : inputs) {
    if (sameFile(outPath, path)) {
      error = outPath + ": is the same file as " + what + " (" + path + "); building would replace it: choose "
              "another --out";
      return false;
    }
  }
  return true;
}
