// The table of Windows language identifiers and the locale texts they map to,
// and the argument rule that chooses which Windows setting is looked up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/command_line.h"

// Packed: 11 bytes a row instead of 12 (the table is looked up once a run).
struct __attribute__((packed)) LocaleRow {
  uint16_t langId;
  char text[9];  // at most 8 characters: "de", "de_CH", "no_NO_NY"
};
static_assert(sizeof(LocaleRow) == 11, "rows without padding");

// The 215 rows, sorted by identifier, no identifier twice.
const LocaleRow* localeRows(size_t& count);
// The row's text for `langId`, else the text of its primary language
// (langId & 0x3FF), else "en". Example: 0x0807 gives "de_CH", 0x1C07 "de".
const char* localeTextFor(uint16_t langId);
// False when the last argument that starts with "-Dsun.locale.formatasdefault="
// is not exactly "-Dsun.locale.formatasdefault=true"; true otherwise (also
// without such an argument). Element 0 counts like any other.
bool formatAsDefault(const ArgumentList& arguments);
