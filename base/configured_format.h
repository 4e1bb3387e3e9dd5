// Printf-style texts from the media file (keys 20005, 20006, 20008) filled in
// without handing them to a printf: only the conversions designed for a text
// are taken, anything else is shown as written. No Windows header.
#pragma once
#include <string>
#include <vector>

#include "base/utf16_text.h"

struct FormatArgument {
  enum class Kind { Text, Number };
  Kind kind;
  Utf16Text text;  // for "%S"
  double number = 0;    // for "%f" / "%.Nf"
};

inline FormatArgument textArgument(const Utf16Text& text) { return {FormatArgument::Kind::Text, text, 0}; }
inline FormatArgument numberArgument(double number) { return {FormatArgument::Kind::Number, Utf16Text(), number}; }

// `format` with its conversions replaced in order: "%S" by a Text argument,
// "%f" or "%.Nf" (N of 0 to 9) by a Number argument in fixed notation, "%%"
// by "%". Any other conversion, a conversion without its argument or of the
// other kind, or a lone "%" at the end: the text is returned unchanged.
// "%.2f MB of %.2f MB (%.1f%%)" with 1.5, 10, 15 gives "1.50 MB of 10.00 MB (15.0%)".
Utf16Text formatConfigured(const Utf16Text& format, const std::vector<FormatArgument>& arguments);
