// The texts and messages that the launcher can show, with the placeholders each
// takes, when it shows them and the English text that the builder writes when a
// configuration leaves one out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/config_keys.h"

// What a text's key fills in: nothing, "{0}" (narrow error texts), one "%S"
// (the locate-or-download questions) or the download progress line's numbers.
enum class TextPlaceholders { None, Argument, Bitness, Progress };

struct DefaultText {
  ConfigKey key;
  const char* name;      // the setting or text name of the configuration file
  bool wide;             // a wide text (20001-20020) or a narrow one (1000-1020)
  TextPlaceholders placeholders;
  const char* shownWhen; // one line for the documentation and `init`
  const char* text;      // ASCII, so that every code page holds it
};

// Every text the launcher reads, in key order: the narrow error texts first.
const std::vector<DefaultText>& defaultTexts();

// The entry of a key; null for a key the launcher shows nothing of.
const DefaultText* findDefaultText(int32_t key, bool wide);

// What a placeholder kind means, for messages and the documentation:
// "none", "{0} = ...", "%S = the bitness", ...
std::string placeholderSummary(const DefaultText& text);

// The placeholders of `text` that its key does not take, each as written
// ("{0}", "%d", "%S"); empty when every one fits. A narrow text's only
// placeholder is "{0}"; a wide text's are printf-style conversions, and
// "{0}" in a wide text is shown as written, so it counts as foreign too.
std::vector<std::string> foreignPlaceholders(const DefaultText& key, const std::u16string& text);

// Adds the default of every text that `narrow` (code page `codePage`) or
// `wide` leaves out; a key already given, even as an empty text, stays.
void addDefaultTexts(std::map<int32_t, std::string>& narrow, std::map<int32_t, std::u16string>& wide, int codePage);
