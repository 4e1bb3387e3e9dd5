// Feeds arbitrary bytes as a resource section at RVA 0x1000, as `inspect` reads
// one from any file: a tree that reads is written anew and must read back as the
// same resources (the later of two with one type, name and language); every
// datum goes through the icon group, version and manifest readers, and the
// bytes themselves through the icon file reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/mediabuild/icon_file.h"
#include "tools/mediabuild/manifest_text.h"
#include "tools/mediabuild/pe_resources.h"
#include "tools/mediabuild/version_info.h"

namespace {

constexpr uint32_t kRva = 0x1000;

ImageView viewOf(const uint8_t* data, size_t size) {
  ImageView view;
  view.bytes = data;
  view.size = size;
  view.sections.push_back({kRva, static_cast<uint32_t>(size), 0, static_cast<uint32_t>(size)});
  return view;
}

using Key = std::tuple<uint16_t, std::u16string, uint16_t, std::u16string, uint16_t>;

Key keyOf(const ResourceEntry& e) { return {e.type.id, e.type.name, e.name.id, e.name.name, e.language}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<IconImage> images;
  std::string problem;
  if (parseIconFile(bytes, images, problem) && images.empty()) std::abort();

  std::vector<ResourceEntry> entries;
  if (!readResourceTree(viewOf(data, size), kRva, entries, problem)) return 0;
  std::map<Key, const ResourceEntry*> expected;
  for (const ResourceEntry& e : entries) {
    expected[keyOf(e)] = &e;
    std::vector<GroupIconEntry> group;
    parseGroupIcon(e.data, group);
    VersionInfo info;
    uint16_t codePage = 0;
    decodeVersionInfo(e.data, info, codePage);
    readManifestChoices(e.data);
  }
  std::string tree = writeResourceTree(entries, kRva);
  std::vector<ResourceEntry> back;
  if (!readResourceTree(viewOf(reinterpret_cast<const uint8_t*>(tree.data()), tree.size()), kRva, back, problem)) {
    std::fprintf(stderr, "reread: %s\n", problem.c_str());
    std::abort();
  }
  if (back.size() != expected.size()) std::abort();
  for (const ResourceEntry& e : back) {
    auto it = expected.find(keyOf(e));
    if (it == expected.end() || it->second->data != e.data || it->second->codePage != e.codePage) std::abort();
  }
  return 0;
}
