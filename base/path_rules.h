// Path rules that need no file system: portable, tested natively.
#pragma once
#include <string>

#include "base/utf16_text.h"

// False for "X:\..." and "\\..." (one leading double quote skipped), true otherwise.
bool isRelativePathText(const std::string& path);
// True when the text from its second character on is ":\", ":\." or ":\.\.".
bool isDriveRootText(const std::string& path);
// Replaces each run of backslashes by one, never merging the first two units
// (a leading pair, as in a network path, survives). Works on UTF-16 units.
void collapseBackslashUnits(Utf16Text& text);

// True when `directory` has the shape of a run directory that the launcher
// makes below the base temporary path `base`: `base` (compared without regard
// to ASCII case) directly followed by one name (after a backslash when `base`
// lacks one) that begins with "rnd" and ends with "_dir" and decimal digits,
// e.g. base "C:\Temp\" and "C:\Temp\rndA1.tmp_dir1700000000", base "C:\home"
// and "C:\home\rndA1.tmp_dir17", or base "C:\Windows\temp" and
// "C:\Windows\temprndl42_dir1700000000". False for an empty base.
bool isRunDirectoryPath(const std::string& directory, const std::string& base);

// True when `path` has the shape of a file name that newTempFileName gives
// below `base`: `base` directly followed by one name (as for a run directory)
// that begins with "rnd" and ends with ".tmp" ("C:\Temp\rndA1.tmp"), or is
// "rndl" and decimal digits (the random fallback's "C:\Temp\rndl42"). False
// for an empty base.
bool isTempFilePath(const std::string& path, const std::string& base);

// True when the name ends with "." and the extension (given with or without
// its dot), ASCII letters compared without regard to case: "A.JAR" has the
// extension "jar", "q.jarx" and "jar" have not.
bool nameHasExtension(const std::string& name, const std::string& extension);

// The empty file that GetTempFileNameA made for the run directory `directory`
// below `base`: the directory's path without "_dir" and its digits, when that
// ends in ".tmp" as GetTempFileNameA's names do ("C:\Temp\rndA1.tmp_dir17"
// gives "C:\Temp\rndA1.tmp"). Empty when `directory` is no run directory there
// or its name came from the random fallback ("C:\Temp\rndl42_dir17"), which
// creates no file.
std::string runMarkerFile(const std::string& directory, const std::string& base);
