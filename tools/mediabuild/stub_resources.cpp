/*
 * Turns the configuration's icon, version and manifest fields into settings, then applies those
 * settings to a stub image. Reading checks the version and manifest fields completely, but the
 * icon file is opened only when the settings are applied. Applying unpacks the image's resources
 * into a list, edits that list and has a new image written from it. The input image is not
 * changed, and an error at any step ends the work before the later ones.
 */
#include "tools/mediabuild/stub_resources.h"

#include "resources/resource_ids.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/icon_file.h"
#include "tools/mediabuild/pe_image.h"
#include "tools/mediabuild/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

using json = nlohmann::ordered_json;

namespace {

// The resource compiler's default language, for resources the stub lacks.
constexpr uint16_t kEnglishUs = 0x0409;

// An absent field succeeds and leaves `out` at the value it had. A wrong type and an unparsable
// text share one message: text is shown quoted, other values as JSON, for example "file_version 5
// is no version number".
bool readVersionNumberField(const json& object, const char* field, VersionNumber& out, std::string& problem) {
  auto it = object.find(field);
  if (it == object.end()) return true;
  if (!it->is_string() || !parseVersionNumber(it->get<std::string>(), out)) {
    std::string given = it->is_string() ? quoteText(it->get<std::string>()) : it->dump();
    problem = std::string("version_info: ") + field + " " + given +
              " is no version number (\"1.2.3\" or \"1.2.3.4\", each part 0 to 65535)";
    return false;
  }
  return true;
}

// 1033, or "0x0409" as Windows writes language ids.
bool readLanguage(const json& value, uint16_t& out) {
  // The JSON parser stores integers without a minus sign as unsigned, so -1 and 1.5 fall through
  // to the string test and are refused there.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > 0xFFFF) return false;
    out = static_cast<uint16_t>(value.get<uint64_t>());
    return true;
  }
  if (!value.is_string()) return false;
  std::string text = value.get<std::string>();
  // Three to six characters leave one to four digits after "0x", so the value cannot exceed 0xFFFF
  // and the cast at the end loses nothing.
  if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  uint32_t v = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    // For "0x0409" the value goes 0, 4, 64, 1033.
    v = v * 16 + static_cast<uint32_t>(digit);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

// Fills `out` step by step, so after a failure it may hold some of the fields and must not be
// used.
bool readVersionInfo(const json& v, VersionInfo& out, std::string& problem) {
  if (!v.is_object()) {
    problem = "\"version_info\" must be an object";
    return false;
  }
  // These three are handled separately from the table of string fields. The whole set is checked
  // first, so a misspelled field is reported instead of ignored.
  std::set<std::string> known = {"file_version", "product_version", "language"};
  for (const VersionStringField& f : kVersionStringFields) known.insert(f.field);
  for (const auto& [field, value] : v.items())
    if (!known.count(field)) {
      problem = "version_info: unknown field " + quoteText(field);
      return false;
    }
  if (!readVersionNumberField(v, "file_version", out.fileVersion, problem) ||
      !readVersionNumberField(v, "product_version", out.productVersion, problem))
    return false;
  if (auto it = v.find("language"); it != v.end() && !readLanguage(*it, out.language)) {
    problem = "version_info: language " + it->dump() +
              " is no Windows language id (0 to 65535, or hexadecimal text such as \"0x0409\")";
    return false;
  }
  std::u16string fileText, productText;
  std::string ignored;
  // Runs after readVersionNumberField has refused versions that are not strings, so
  // get<std::string>() cannot throw here. Without the field, the text is made from the version
  // number held in `out`.
  auto text = [&v](const char* field, const std::string& fallback) {
    auto it = v.find(field);
    return it == v.end() ? fallback : it->get<std::string>();
  };
  // The string versions are the texts as given, so "1.2.3" stays "1.2.3".
  utf8ToUtf16(text("file_version", out.fileVersion.text()), fileText, ignored);
  utf8ToUtf16(text("product_version", out.productVersion.text()), productText, ignored);
  std::map<std::u16string, std::u16string> given;
  for (const VersionStringField& f : kVersionStringFields) {
    auto it = v.find(f.field);
    if (it == v.end()) continue;
    std::string what = std::string("version_info: ") + f.field;
    if (!it->is_string()) {
      problem = what + " must be a string";
      return false;
    }
    std::u16string value;
    if (it->get<std::string>().find('\0') != std::string::npos) {
      problem = what + " contains a NUL character";
      return false;
    }
    if (!utf8ToUtf16(it->get<std::string>(), value, ignored)) {
      problem = what + ": " + ignored;
      return false;
    }
    // Keyed by the name used in the resource, not by the configuration's field name; the ordered
    // output below looks it up by that name.
    given[f.name] = value;
  }
  // Set after the loop, so both version strings are present even when the configuration gives
  // neither.
  given[u"FileVersion"] = fileText;
  given[u"ProductVersion"] = productText;
  // The order of a resource compiler's usual template; Comments last.
  for (const char16_t* name : {u"CompanyName", u"FileDescription", u"FileVersion", u"InternalName", u"LegalCopyright",
                               u"OriginalFilename", u"ProductName", u"ProductVersion", u"Comments"}) {
    // A name that is not in this list never reaches out.strings, so a new entry in
    // kVersionStringFields needs a place here too.
    auto it = given.find(name);
    if (it != given.end()) out.strings.emplace_back(it->first, it->second);
  }
  // Every block of the resource records its length in 16 bits.
  size_t size = encodeVersionInfo(out).size();
  // The outermost block contains all the others, so checking the total covers every nested length:
  // 65535 bytes pass, 65536 are refused. applyStubResources encodes the same data later without
  // repeating the check.
  if (size > 0xFFFF) {
    problem = "version_info: its texts take " + std::to_string(size) +
              " bytes; a version resource holds at most 65535";
    return false;
  }
  return true;
}

// One pass both reads the known fields and refuses the unknown ones; a field that is absent keeps
// the value `out` came with.
bool readManifest(const json& m, ManifestChoices& out, std::string& problem) {
  if (!m.is_object()) {
    problem = "\"manifest\" must be an object";
    return false;
  }
  for (const auto& [field, value] : m.items()) {
    if (field == "execution_level") {
      if (!value.is_string() || !knownExecutionLevel(value.get<std::string>())) {
        problem = "manifest: execution_level " + value.dump() +
                  " is unknown (asInvoker, highestAvailable or requireAdministrator)";
        return false;
      }
      out.executionLevel = value.get<std::string>();
    } else if (field == "dpi_awareness") {
      if (!value.is_string() || !knownDpiAwareness(value.get<std::string>())) {
        problem = "manifest: dpi_awareness " + value.dump() + " is unknown (unaware, system or per_monitor_v2)";
        return false;
      }
      out.dpiAwareness = value.get<std::string>();
    } else if (field == "long_path_aware") {
      // Only JSON true and false are taken; 1 and "true" are refused.
      if (!value.is_boolean()) {
        problem = "manifest: long_path_aware must be true or false";
        return false;
      }
      out.longPathAware = value.get<bool>();
    } else {
      problem = "manifest: unknown field " + quoteText(field);
      return false;
    }
  }
  return true;
}

// The size found at opening fixes how much must arrive, so a shorter read is an error. An empty
// file succeeds with empty contents and is left to the parser to judge.
bool readWholeFile(const std::string& path, std::string& out, std::string& error) {
  FileHandle file;
  int64_t size = 0;
  if (!openInputFile(path, file, size, error)) return false;
  out.resize(static_cast<size_t>(size));
  if (size > 0 && std::fread(&out[0], 1, out.size(), file.get()) != out.size()) {
    error = path + ": cannot read (" + errorText(errno) + ")";
    return false;
  }
  return true;
}

// Replaces the data of (type, id) or adds it in `language`.
void putResource(std::vector<ResourceEntry>& entries, uint16_t type, uint16_t id, uint16_t language,
                 const std::string& data) {
  for (ResourceEntry& e : entries)
    if (e.type == resourceId(type) && e.name == resourceId(id)) {
      // A replaced entry keeps its own language; the `language` argument counts only for an entry
      // that is added.
      e.data = data;
      return;
    }
  ResourceEntry e;
  e.type = resourceId(type);
  e.name = resourceId(id);
  e.language = language;
  e.data = data;
  entries.push_back(e);
}

// Works in a fixed order: note the old group's images, erase them and the group, choose free ids,
// then add the new images and a group that refers to them. `images` must not be empty, and after a
// false result `entries` has already lost the old icon and must be discarded.
bool replaceIcon(std::vector<ResourceEntry>& entries, const std::vector<IconImage>& images) {
  uint16_t language = kEnglishUs;
  std::set<uint16_t> oldImages;
  if (const ResourceEntry* group = findResource(entries, kResourceTypeGroupIcon, RES_PRODUCT_ICON)) {
    // The new icon takes over the old group's language; US English is used only when the stub has
    // no such group.
    language = group->language;
    std::vector<GroupIconEntry> old;
    if (parseGroupIcon(group->data, old))
      for (const GroupIconEntry& g : old) oldImages.insert(g.id);
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const ResourceEntry& e) {
                                 // A group refers to its images by number, so icons named by text
                                 // cannot belong to it and are kept.
                                 return (e.type == resourceId(kResourceTypeIcon) && e.name.name.empty() &&
                                         oldImages.count(e.name.id)) ||
                                        (e.type == resourceId(kResourceTypeGroupIcon) &&
                                         e.name == resourceId(RES_PRODUCT_ICON));
                               }),
                entries.end());
  // Numbering starts after the highest icon id left once the old images are gone: with 1, 2 and 7
  // remaining, the new images start at 8.
  uint16_t firstId = 1;
  for (const ResourceEntry& e : entries)
    if (e.type == resourceId(kResourceTypeIcon) && e.name.name.empty() && e.name.id >= firstId)
      firstId = static_cast<uint16_t>(e.name.id + 1);
  // Checks the last id needed: from 65534, two images end at 65535 and fit, while three would need
  // 65536.
  if (firstId + images.size() - 1 > 0xFFFF) return false;
  // groupIconData receives only the first id, so the images must be numbered consecutively in the
  // order of `images`.
  for (size_t i = 0; i < images.size(); ++i)
    putResource(entries, kResourceTypeIcon, static_cast<uint16_t>(firstId + i), language, images[i].data);
  putResource(entries, kResourceTypeGroupIcon, RES_PRODUCT_ICON, language, groupIconData(images, firstId));
  return true;
}

}  // namespace

bool readStubResourceSettings(const json& doc, const std::string& baseDir, StubResourceSettings& out,
                              std::string& problem) {
  // Clears what an earlier call may have left, so absent fields really end up unset.
  out = StubResourceSettings();
  if (auto it = doc.find("icon"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) {
      problem = "\"icon\" must be the path of an icon file";
      return false;
    }
    out.iconPath = resolveRelative(baseDir, it->get<std::string>());
  }
  if (auto it = doc.find("version_info"); it != doc.end()) {
    if (!readVersionInfo(*it, out.versionInfo, problem)) return false;
    // Set for an empty object as well, so "version_info": {} still replaces the stub's version
    // resource.
    out.hasVersionInfo = true;
  }
  if (auto it = doc.find("manifest"); it != doc.end()) {
    if (!readManifest(*it, out.manifest, problem)) return false;
    out.hasManifest = true;
  }
  return true;
}

bool applyStubResources(const std::string& stubPath, const std::string& image, const StubResourceSettings& settings,
                        std::string& out, std::string& error) {
  std::vector<IconImage> images;
  if (!settings.iconPath.empty()) {
    std::string icon, problem;
    // The icon is read and parsed before the stub's resources, so a bad icon file is reported
    // first and under its own path.
    if (!readWholeFile(settings.iconPath, icon, error)) return false;
    if (!parseIconFile(icon, images, problem)) {
      error = settings.iconPath + ": " + problem;
      return false;
    }
  }
  std::vector<ResourceEntry> entries;
  std::string problem;
  if (!readImageResources(image, entries, problem)) {
    error = stubPath + ": cannot read its resources: " + problem;
    return false;
  }
  if (!images.empty() && !replaceIcon(entries, images)) {
    error = settings.iconPath + ": holds more images than the stub has icon ids left";
    return false;
  }
  // The language given here matters only for a stub without a manifest, as putResource keeps that
  // of an existing one.
  if (settings.hasManifest)
    putResource(entries, kResourceTypeManifest, RES_MANIFEST, kEnglishUs, manifestText(settings.manifest));
  if (settings.hasVersionInfo) {
    // All version resources go, whatever their id or language. Replacing one in place would keep
    // the stub's language instead of the configured one.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const ResourceEntry& e) { return e.type == resourceId(kResourceTypeVersion); }),
                  entries.end());
    putResource(entries, kResourceTypeVersion, RES_VERSION_INFO, settings.versionInfo.language,
                encodeVersionInfo(settings.versionInfo));
  }
  if (!replaceImageResources(image, entries, out, problem)) {
    error = stubPath + ": cannot rewrite its resources: " + problem;
    return false;
  }
  return true;
}
