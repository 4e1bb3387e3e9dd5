/*
 * Loads the PE image at the front of a media file into memory, picks the product icon group, the
 * version information and the manifest out of its resource tree, and renders the findings as text
 * or JSON. The reader fills one StubResourceInfo and both renderers only read it, so the two
 * outputs describe the same findings. Failures travel in its problem field instead of a return
 * value, and a malformed icon group or version block does not stop the parts after it from being
 * read.
 */
#include "tools/mediabuild/resource_report.h"

#include "resources/resource_ids.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/icon_file.h"
#include "tools/mediabuild/pe_image.h"
#include "tools/mediabuild/text_encoding.h"

#include <cstdio>

namespace {

// Larger than any stub; an image beyond it is not read into memory.
constexpr int64_t kMaxImageBytes = 64 * 1024 * 1024;

// `digits` is the least number of hex digits, padded with zeros: 1033 with 4 digits gives 0x0409.
std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

}  // namespace

void readStubResourceInfo(std::FILE* file, int64_t imageEnd, StubResourceInfo& out) {
  out = StubResourceInfo();
  if (imageEnd <= 0 || imageEnd > kMaxImageBytes) {
    out.problem = "the image is larger than " + std::to_string(kMaxImageBytes) + " bytes";
    return;
  }
  std::string image(static_cast<size_t>(imageEnd), '\0');
  // The read starts at the file's beginning wherever the position was, and fewer bytes than asked
  // for count as a failure.
  if (!seekFile(file, 0) || std::fread(&image[0], 1, image.size(), file) != image.size()) {
    out.problem = "cannot read the image";
    return;
  }
  std::vector<ResourceEntry> entries;
  if (!readImageResources(image, entries, out.problem)) return;
  if (const ResourceEntry* group = findResource(entries, kResourceTypeGroupIcon, RES_PRODUCT_ICON)) {
    std::vector<GroupIconEntry> images;
    if (!parseGroupIcon(group->data, images)) out.problem = "icon group 1001 is malformed";
    for (const GroupIconEntry& g : images) {
      IconReportEntry e;
      // An icon directory stores each side in one byte, so 256 is written there as 0.
      e.width = g.width == 0 ? 256 : g.width;
      e.height = g.height == 0 ? 256 : g.height;
      e.bitCount = g.bitCount;
      e.bytes = g.bytes;
      // The group holds only ids; the picture itself is a separate RT_ICON resource. Eight bytes,
      // the length of the PNG signature, are enough for the probe, and an image that is not found
      // is still listed with png false.
      if (const ResourceEntry* image = findResource(entries, kResourceTypeIcon, g.id)) {
        IconImage probe;
        probe.data = image->data.substr(0, 8);
        e.png = probe.png();
      }
      out.icon.push_back(e);
    }
  }
  if (const ResourceEntry* version = findResource(entries, kResourceTypeVersion, RES_VERSION_INFO)) {
    out.hasVersion = decodeVersionInfo(version->data, out.version, out.versionCodePage);
    if (!out.hasVersion) out.problem = "the version information is malformed";
  }
  if (const ResourceEntry* manifest = findResource(entries, kResourceTypeManifest, RES_MANIFEST)) {
    out.hasManifest = true;
    out.manifest = readManifestChoices(manifest->data);
  }
}

std::string stubResourceText(const StubResourceInfo& info) {
  std::string out;
  // A problem does not replace the rest: the lines below still show what was read.
  if (!info.problem.empty()) out += "resources: PROBLEM: " + info.problem + "\n";
  std::string sizes;
  for (const IconReportEntry& e : info.icon) {
    if (!sizes.empty()) sizes += ", ";
    sizes += std::to_string(e.width) + "x" + std::to_string(e.height) + " " + std::to_string(e.bitCount) + "-bit" +
             (e.png ? " PNG" : "");
  }
  out += "icon 1001: " + (info.icon.empty() ? std::string("none") : sizes) + "\n";
  if (!info.hasVersion) {
    out += "version info: none\n";
  } else {
    out += "version info: file " + info.version.fileVersion.text() + ", product " + info.version.productVersion.text() +
           ", language " + hex(info.version.language, 4) + ", code page " + std::to_string(info.versionCodePage) + "\n";
    for (const auto& [name, value] : info.version.strings)
      out += "  " + utf16ToUtf8(name) + " = " + quoteText(utf16ToUtf8(value)) + "\n";
  }
  if (!info.hasManifest)
    out += "manifest: none\n";
  else
    out += "manifest: execution level " + info.manifest.executionLevel + ", dpi awareness " +
           info.manifest.dpiAwareness + ", long path aware " + (info.manifest.longPathAware ? "yes" : "no") + "\n";
  return out;
}

nlohmann::ordered_json stubResourceJson(const StubResourceInfo& info) {
  using nlohmann::ordered_json;
  ordered_json icon = ordered_json::array();
  for (const IconReportEntry& e : info.icon)
    icon.push_back({{"width", e.width}, {"height", e.height}, {"bit_count", e.bitCount}, {"bytes", e.bytes},
                    {"png", e.png}});
  // Absent parts stay null, while an icon group without images is an empty array, so the four keys
  // are always present.
  ordered_json version = nullptr;
  if (info.hasVersion) {
    // The object is keyed by the converted name, so a repeated name would keep its last value
    // only.
    ordered_json strings = ordered_json::object();
    for (const auto& [name, value] : info.version.strings) strings[utf16ToUtf8(name)] = utf16ToUtf8(value);
    version = {{"file_version", info.version.fileVersion.text()},
               {"product_version", info.version.productVersion.text()},
               {"language", info.version.language},
               {"code_page", info.versionCodePage},
               {"strings", strings}};
  }
  ordered_json manifest = nullptr;
  if (info.hasManifest)
    manifest = {{"execution_level", info.manifest.executionLevel},
                {"dpi_awareness", info.manifest.dpiAwareness},
                {"long_path_aware", info.manifest.longPathAware}};
  return {{"icon", icon},
          {"version_info", version},
          {"manifest", manifest},
          {"problem", info.problem.empty() ? ordered_json(nullptr) : ordered_json(info.problem)}};
}
