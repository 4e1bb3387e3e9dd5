// Feeds arbitrary bytes to the payload header and table readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/config_table.h"
#include "../unit/support/table_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource src(data, size);
  PayloadHeader header;
  ConfigTable table;
  ReadError error;
  bool ok = readPayloadHeader(src, header, error) && readTableEntries(src, table, error) &&
            readLanguageSections(src, table, error);
  if (!ok && error.what == ReadFailure::None) std::abort();  // a failure must name its reader
  if (src.position() > size) std::abort();
  LauncherConfig config;
  applyConfigTable(table, "de_CH", config);
  for (const auto& entry : config.narrow) (void)parseConfigInt(entry.second);
  return 0;
}
