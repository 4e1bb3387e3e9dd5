/*
 * Translates the class path setting both ways between the launcher's entry text and a list of JSON
 * objects. Reading goes through parseClassPath, and classPathObjects then sorts the entries into
 * object fields with the help of includedPathOf. Writing is classPathFromObjects, which takes
 * letters and defaults from kKinds and puts the run directory before included names. The two
 * directions are not exact mirrors: an entry with letter D is read like A, so it would be written
 * again as A.
 */
#include "tools/mediabuild/class_path_spec.h"

using json = nlohmann::ordered_json;

namespace {

// What the builder writes for the run directory, and every spelling of it the
// launcher's variable expansion knows.
const char kRunDirectory[] = "${RUNDLE_TEMPDIR}";
const char* const kRunDirectoryNames[] = {"${RUNDLE_TEMPDIR}", "${VELKIT_TEMPDIR}", "%RUNDLE_TEMPDIR%",
                                          "%VELKIT_TEMPDIR%", "${launcher:sys.launcherTempDirectory}"};

struct Kind {
  const char* field;
  char letter;
  bool included;      // named below the run directory
  bool requiredByDefault;
};

// "jar" and "path" share the letter A, so the letter alone cannot tell them apart when a text is
// read back; the run directory at the start of the value does.
const Kind kKinds[] = {
    {"jar", 'A', true, true},
    {"folder", 'S', true, true},
    {"path", 'A', false, false},
    {"env", 'E', false, false},
};

}  // namespace

std::vector<ClassPathEntry> parseClassPath(const std::string& text) {
  std::vector<ClassPathEntry> entries;
  size_t start = 0;
  // The "<=" lets the last piece run to the end of the text; end + 1 then lies past the size and
  // stops the loop. After a trailing ";" the last piece is empty and is dropped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty()) {
      ClassPathEntry e;
      e.letter = piece[0];
      e.required = piece.size() > 1 && piece[1] == '1';
      e.value = piece.size() > 2 ? piece.substr(2) : "";
      entries.push_back(e);
    }
    start = end + 1;
  }
  return entries;
}

// The match is case-sensitive, and something must follow the backslash, so the bare run directory
// gives an empty result. Extra backslashes at both ends go: "%RUNDLE_TEMPDIR%\\lib\" gives "lib".
std::string includedPathOf(const std::string& value) {
  for (const char* name : kRunDirectoryNames) {
    std::string prefix = std::string(name) + "\\";
    if (value.size() > prefix.size() && value.compare(0, prefix.size(), prefix) == 0) {
      std::string rest = value.substr(prefix.size());
      while (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
      while (!rest.empty() && rest.back() == '\\') rest.pop_back();
      return rest;
    }
  }
  return "";
}

// The text grows entry by entry, so after a failure it still holds the entries before the bad one;
// use it only when the result is true.
bool classPathFromObjects(const json& list, std::string& text, std::string& error) {
  text.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    const json& entry = list[i];
    std::string at = "class_path[" + std::to_string(i) + "]";
    if (!entry.is_object()) {
      error = at + " must be an object such as {\"jar\": \"lib\\\\util.jar\"}";
      return false;
    }
    const Kind* kind = nullptr;
    for (const auto& [field, value] : entry.items()) {
      if (field == "required") {
        if (!value.is_boolean()) {
          error = at + ": \"required\" must be true or false";
          return false;
        }
        continue;
      }
      const Kind* k = nullptr;
      for (const Kind& candidate : kKinds)
        if (field == candidate.field) k = &candidate;
      if (!k) {
        error = at + ": unknown field \"" + field + "\" (jar, folder, path, env, required)";
        return false;
      }
      if (kind) {
        error = at + ": one of jar, folder, path and env per entry";
        return false;
      }
      kind = k;
    }
    if (!kind) {
      error = at + ": needs one of jar, folder, path and env";
      return false;
    }
    // The const lookup needs an existing field, which holds here because kind was set from a field
    // of this same entry.
    const json& value = entry[kind->field];
    if (!value.is_string() || value.get<std::string>().empty()) {
      error = at + ": \"" + kind->field + "\" must be a non-empty string";
      return false;
    }
    std::string v = value.get<std::string>();
    // The launcher splits key 121 at ";" before it reads an entry.
    if (v.find(';') != std::string::npos) {
      error = at + ": \"" + kind->field + "\" must not contain \";\" (give one entry per path)";
      return false;
    }
    if (kind->included && (v.find('/') != std::string::npos || v[0] == '\\' || v.find(':') != std::string::npos)) {
      error = at + ": \"" + kind->field + "\" names an included " + (kind->letter == 'S' ? "folder" : "file") +
              " with backslashes, relative to the run directory, such as \"lib\\\\util.jar\"";
      return false;
    }
    bool required = kind->requiredByDefault;
    if (auto r = entry.find("required"); r != entry.end()) required = r->get<bool>();
    if (!text.empty()) text += ';';
    text += kind->letter;
    text += required ? '1' : '0';
    if (kind->included) text += std::string(kRunDirectory) + "\\";
    text += v;
  }
  return true;
}

json classPathObjects(const std::string& text) {
  json list = json::array();
  for (const ClassPathEntry& e : parseClassPath(text)) {
    json object = json::object();
    std::string included = includedPathOf(e.value);
    // The included forms are tested before "path", since an included jar also has a non-empty
    // value and would otherwise come out as a plain path.
    if ((e.letter == 'A' || e.letter == 'D') && !included.empty()) {
      object["jar"] = included;
    } else if (e.letter == 'S' && !included.empty()) {
      object["folder"] = included;
    } else if ((e.letter == 'A' || e.letter == 'D') && !e.value.empty()) {
      object["path"] = e.value;
    } else if (e.letter == 'E' && !e.value.empty()) {
      object["env"] = e.value;
    } else {
      // The flag is rebuilt from the parsed entry, so a lone "X" comes back as "X0". An S entry
      // outside the run directory ends up here too.
      list.push_back(json{{"entry", std::string(1, e.letter) + (e.required ? "1" : "0") + e.value}});
      continue;
    }
    object["required"] = e.required;
    list.push_back(object);
  }
  return list;
}
