/*
 * Judges and edits paths purely as text, so a path need not exist to get an answer. The
 * run-directory and temporary-file tests both start from rndNameBelow, which isolates the single
 * name after the base, and then check how that name ends. runMarkerFile accepts a directory only
 * through isRunDirectoryPath and relies on that check for its arithmetic. No state is kept between
 * calls.
 */
#include "base/path_rules.h"

bool isRelativePathText(const std::string& path) {
  size_t start = (!path.empty() && path[0] == '"') ? 1 : 0;
  // The shortest absolute forms have three characters, so "C:\" is absolute while "C:" and an
  // empty text count as relative.
  if (path.size() < start + 3) return true;
  if (path[start + 1] == ':' && path[start + 2] == '\\') return false;
  if (path[start] == '\\' && path[start + 1] == '\\') return false;
  return true;
}

bool isDriveRootText(const std::string& path) {
  if (path.size() < 2) return false;
  std::string rest = path.substr(1);
  return rest == ":\\" || rest == ":\\." || rest == ":\\.\\.";
}

void collapseBackslashUnits(Utf16Text& text) {
  size_t n = text.size();
  if (n == 0) return;
  size_t w = 0;
  for (size_t r = 1; r < n; ++r) {
    // `w` is the last unit kept. While it is 0 nothing merges, so three leading backslashes end as
    // two, and a later run shrinks to one.
    if (w != 0 && text[w] == '\\' && text[r] == '\\') {
      text[w] = text[r];
    } else {
      ++w;
      text[w] = text[r];
    }
  }
  text.resize(w + 1);
}

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const std::string& a, size_t at, const std::string& b) {
  if (a.size() < at + b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (lowerAscii(a[at + i]) != lowerAscii(b[i])) return false;
  return true;
}

// The one name that follows `base` in `path`, beginning with "rnd"; false when
// there is none.
bool rndNameBelow(const std::string& path, const std::string& base, std::string& name) {
  if (base.empty() || !equalNoCase(path, 0, base)) return false;
  name = path.substr(base.size());
  // GetTempFileNameA puts its name inside a base without a trailing backslash.
  if (base.back() != '\\' && !name.empty() && name[0] == '\\') name.erase(0, 1);
  if (name.find_first_of("\\/:") != std::string::npos) return false;
  return equalNoCase(name, 0, "rnd");
}

}  // namespace

bool isRunDirectoryPath(const std::string& directory, const std::string& base) {
  std::string name;
  if (!rndNameBelow(directory, base, name)) return false;
  size_t digits = name.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == name.size()) return false;
  // In "rndA1.tmp_dir17" the last non-digit is at 12, so "_dir" must start at 9; the lower bound
  // of 6 keeps it from overlapping "rnd".
  return digits >= 3 + 3 && equalNoCase(name, digits - 3, "_dir");
}

bool isTempFilePath(const std::string& path, const std::string& base) {
  std::string name;
  if (!rndNameBelow(path, base, name)) return false;
  if (name.size() > 3 + 4 && equalNoCase(name, name.size() - 4, ".tmp")) return true;
  return name.size() > 4 && equalNoCase(name, 0, "rndl") && name.find_first_not_of("0123456789", 4) == std::string::npos;
}

bool nameHasExtension(const std::string& name, const std::string& extension) {
  std::string suffix = (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  return name.size() >= suffix.size() && equalNoCase(name, name.size() - suffix.size(), suffix);
}

std::string runMarkerFile(const std::string& directory, const std::string& base) {
  if (!isRunDirectoryPath(directory, base)) return std::string();
  // The shape check guarantees "_dir" and digits, so the subtraction cannot wrap:
  // "C:\Temp\rndA1.tmp_dir17" keeps 20 + 1 - 4 = 17 characters.
  std::string marker = directory.substr(0, directory.find_last_not_of("0123456789") + 1 - 4);
  if (marker.size() < 4 || !equalNoCase(marker, marker.size() - 4, ".tmp")) return std::string();
  return marker;
}
