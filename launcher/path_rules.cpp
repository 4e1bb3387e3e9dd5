/*
 * Classifies Windows paths by their text alone and squeezes repeated backslashes in place.
 */
#include "launcher/path_rules.h"

bool isRelativePathText(const std::string& path) {
  size_t start = (!path.empty() && path[0] == '"') ? 1 : 0;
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

void collapseBackslashUnits(std::u16string& text) {
  size_t n = text.size();
  if (n == 0) return;
  size_t w = 0;
  for (size_t r = 1; r < n; ++r) {
    // At w == 0 the second unit is always appended, so a leading pair survives: four backslashes
    // and an a become two backslashes and an a.
    if (w != 0 && text[w] == u'\\' && text[r] == u'\\') {
      text[w] = text[r];
    } else {
      ++w;
      text[w] = text[r];
    }
  }
  text.resize(w + 1);
}
