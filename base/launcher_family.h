// The launcher family (key 2001), which its first letter decides: "e" names the
// product "rundle" in captions (any other "velkit"); "i" selects the velkit
// launcher classes and the first-run question (any other the rundle classes).
#pragma once
#include <string>

inline bool familyBeginsWith(const std::string& family, char letter) {
  return !family.empty() && family[0] == letter;
}

// "rundle" for "e...", "velkit" otherwise (also for an empty family).
inline const char* familyCaption(const std::string& family) {
  return familyBeginsWith(family, 'e') ? "rundle" : "velkit";
}

// True for "i...": com/velkit/runtime/launcher/WinLauncher and the first-run question.
inline bool usesVelkitClasses(const std::string& family) { return familyBeginsWith(family, 'i'); }
