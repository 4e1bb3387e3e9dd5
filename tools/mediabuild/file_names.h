// Names of included files: paths below the launcher's temporary directory,
// with "\" as the separator and at most one directory level.
#pragma once
#include <string>

// Checks a UTF-8 name such as "lib\app.jar". False with `problem` saying what
// is wrong, e.g. "forward slash (use \ as the separator)".
bool checkIncludedFileName(const std::string& name, std::string& problem);

// The form under which two names collide on a case-insensitive file system:
// "Lib\App.JAR" and "lib\app.jar" fold to the same text. Folds ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals.
std::string foldFileName(const std::string& name);
