// The class path setting (key 121) in its two forms: the launcher's entry text
// ("A1${RUNDLE_TEMPDIR}\lib\util.jar;E0CLASSPATH") and the configuration's list
// of objects ({"jar": "lib\\util.jar"}, {"folder": "lib"}, {"path": ...},
// {"env": ...}, each with "required"). Texts are UTF-8 here.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct ClassPathEntry {
  char letter = 0;   // S, A, D, E, or whatever the text holds
  bool required = false;
  std::string value;
};

// The entries of a key 121 text: split at ";", empty ones dropped; an entry of
// one character has an empty value and is not required.
std::vector<ClassPathEntry> parseClassPath(const std::string& text);

// The included file or folder that an entry's value names through the run
// directory ("${RUNDLE_TEMPDIR}\lib\util.jar" -> "lib\util.jar"); empty when
// the value does not start with one of the run directory's variables and "\".
std::string includedPathOf(const std::string& value);

// The list of objects as key 121's text; false with `error` naming the entry
// ("class_path[1]: ..."). Included jars and folders are named through
// ${RUNDLE_TEMPDIR}; "required" defaults to true for them and to false for
// "path" and "env".
bool classPathFromObjects(const nlohmann::ordered_json& list, std::string& text, std::string& error);

// Key 121's text in the object form, for `inspect`: entries that the objects
// cannot express come back as {"entry": "X1..."}.
nlohmann::ordered_json classPathObjects(const std::string& text);
