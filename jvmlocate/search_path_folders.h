// The folders of a PATH value, in the form in which java.exe is looked for in
// them: portable, tested natively.
#pragma once
#include <string>
#include <vector>

// The folders a PATH value names, in order: split at ";", a pair of enclosing
// double quotes dropped, every "/" read as "\", empty elements skipped.
// "C:\a;;\"C:\b c\";C:/d" gives [C:\a, C:\b c, C:\d].
std::vector<std::string> searchPathFolders(const std::string& pathValue);
// The java.exe of a folder: "C:\jre\bin" and "C:\jre\bin\" both give
// "C:\jre\bin\java.exe".
std::string javaExeInFolder(const std::string& folder);
