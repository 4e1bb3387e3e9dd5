// The table of Windows language identifiers and the locale texts they map to.
#pragma once
#include <cstddef>
#include <cstdint>

struct LocaleRow {
  uint16_t langId;
  const char* text;
};

// The 215 rows, sorted by identifier.
const LocaleRow* localeRows(size_t& count);
// The row's text for `langId`, else the text of its primary language
// (langId & 0x3FF), else "en".
const char* localeTextFor(uint16_t langId);
