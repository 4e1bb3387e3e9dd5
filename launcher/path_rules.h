// Path rules that need no file system: portable, tested natively.
#pragma once
#include <string>

// False for "X:\..." and "\\..." (one leading double quote skipped), true otherwise.
bool isRelativePathText(const std::string& path);
// True when the text from its second character on is ":\", ":\." or ":\.\.".
bool isDriveRootText(const std::string& path);
// Replaces each run of backslashes by one, never merging the first two units
// (a leading pair, as in a network path, survives). Works on UTF-16 units.
void collapseBackslashUnits(std::u16string& text);
