/*
 * Assembles a commented JSON configuration by appending fixed lines in file order. Between them it
 * inserts the default texts as commented-out entries, the narrow ones under "settings" and the
 * wide ones under "texts". Each inserted entry ends in a comma, so a live entry without one must
 * follow in the same object. That keeps the JSON valid whether the entries above it are
 * uncommented or not.
 */
#include "tools/mediabuild/starter_config.h"

#include "tools/mediabuild/default_texts.h"

#include <nlohmann/json.hpp>

namespace {

// dump() adds the quotes and escapes line breaks as \n, so a text of several lines stays behind
// one comment marker. It throws on invalid UTF-8, so the default texts must be valid UTF-8.
std::string jsonText(const std::string& text) { return nlohmann::json(text).dump(); }

// One commented line per text: `// "name": "default",   // shown when ...; placeholders`.
std::string textLines(bool wide) {
  std::string out;
  for (const DefaultText& t : defaultTexts()) {
    // The two calls with false and true together place each default text exactly once.
    if (t.wide != wide) continue;
    out += "    // " + std::string(t.shownWhen) + "; placeholders: " + placeholderSummary(t) + "\n";
    out += "    // " + jsonText(t.name) + ": " + jsonText(t.text) + ",\n";
  }
  return out;
}

}  // namespace

std::string starterConfig() {
  std::string out;
  out += "// A starter configuration for mediabuild; tools/CONFIG.md describes every setting.\n";
  out += "// Build: mediabuild build --stub launcher.exe --config setup.json --out setup.exe\n";
  out += "{\n";
  out += "  \"settings\": {\n";
  out += "    // The application's main class (required): package names and class, joined by dots.\n";
  out += "    \"main_class\": \"com.example.Main\",\n";
  out += "    // 1: a windowed program (errors in message boxes); 0: a console program.\n";
  out += "    \"launcher_type\": 1,\n";
  out += "    // The jars at the top of \"files\" are always on the class path; those in folders\n";
  out += "    // only through entries here: {\"jar\": ...}, {\"folder\": ...}, {\"path\": ...}, {\"env\": ...}.\n";
  // This folder matches the "lib" entry under "files" below; change the two together.
  out += "    \"class_path\": [ { \"folder\": \"lib\" } ],\n";
  out += "    // Java versions taken, compared as text prefixes: \"1.8\", \"11\", \"17.0.2\"; \"\" for no bound.\n";
  out += "    \"min_version\": \"1.8\",\n";
  out += "    \"max_version\": \"\",\n";
  out += "    // Installed runtimes to try first (R a folder beside the media file, Y the registry,\n";
  out += "    // E an environment variable, S the PATH); without \"runtime\" the search is all there is.\n";
  out += "    // \"search_sequence\": \"Y;EJAVA_HOME\",\n";
  out += "    // false lets copies of this media file run side by side.\n";
  out += "    \"single_instance\": true,\n";
  out += "    // The narrow error texts; a text left out gets the default shown.\n";
  out += textLines(false);
  // Closes the object without a comma, so it has to stay after the inserted lines.
  out += "    \"error_caption\": \"Error\"\n";
  out += "  },\n";
  out += "  // The dialogs' texts; a text left out gets the default shown.\n";
  out += "  \"texts\": {\n";
  out += textLines(true);
  out += "    \"caption\": \"Setup\"\n";
  out += "  },\n";
  out += "  // Included files: a name at the top or in one folder, and where the builder reads it.\n";
  out += "  \"files\": [\n";
  out += "    { \"name\": \"app.jar\", \"source\": \"build/app.jar\" },\n";
  out += "    { \"name\": \"lib\\\\util.jar\", \"source\": \"build/lib/util.jar\" }\n";
  out += "  ],\n";
  out += "  // A Java runtime to ship: a folder, or a published .zip or .tar.gz of one; it must be\n";
  out += "  // of the stub's bitness. Leave it out to use an installed runtime.\n";
  out += "  \"runtime\": \"jre\",\n";
  out += "  // The launcher classes that start main_class.\n";
  out += "  \"java_side\": true\n";
  out += "}\n";
  return out;
}
