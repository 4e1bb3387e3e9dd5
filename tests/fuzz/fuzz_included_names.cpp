// Feeds arbitrary bytes as a key-2003 list: splits it, judges every name and
// compares the verdicts with a model of the documented rule kept here, so that
// a name the launcher would extract is never one that leaves the temporary
// directory or opens a device, and no harmless name is refused. The same bytes
// also go through the content scrambling (media/scrambling.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/included_names.h"
#include "media/payload_format.h"
#include "media/scrambling.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::vector<std::string> splitAt(const std::string& text, const char* separators, bool keepEmpty) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c != '\0' && std::strchr(separators, c) != nullptr) {
      if (keepEmpty || !piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (keepEmpty || !piece.empty()) pieces.push_back(piece);
  return pieces;
}

// "..", ".. ", "...": Windows trims trailing dots and blanks, so any component
// of dots and blanks alone with at least two dots names the parent.
bool namesParent(const std::string& part) {
  int dots = 0;
  for (char c : part) {
    if (c == '.') ++dots;
    else if (c != ' ') return false;
  }
  return dots >= 2;
}

bool modelDevice(const std::string& part) {
  std::string stem;
  for (char c : part) {
    if (c == '.') break;
    stem += upper(c);
  }
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  static const char* const whole[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* w : whole)
    if (stem == w) return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  static const char* const ports[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                      "\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (const char* port : ports)
    if (stem.compare(3, std::string::npos, port) == 0) return true;
  return false;
}

NameProblem model(const std::string& name) {
  for (char c : name)
    if (c == '\0') return NameProblem::ZeroByte;
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
    return NameProblem::LeavesDirectory;
  bool device = false;
  for (const std::string& part : splitAt(name, "\\/", true)) {
    if (namesParent(part)) return NameProblem::LeavesDirectory;
    device = device || modelDevice(part);
  }
  return device ? NameProblem::DeviceName : NameProblem::None;
}

// The header's own examples, so that a drift of the model shows at once.
void checkModel() {
  for (const char* device : {"com1.dat", "COM1.", "Nul ", "LPT\xB9"})
    if (!modelDevice(device) || !isReservedDeviceName(device)) std::abort();
  for (const char* plain : {"COM10", "CONSOLE", "AUX1"})
    if (modelDevice(plain) || isReservedDeviceName(plain)) std::abort();
  for (const char* up : {"..\\x", ".. \\x", "...\\x", "a/../b", "C:x", "\\x", "/x"})
    if (model(up) != NameProblem::LeavesDirectory) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool checked = (checkModel(), true);
  (void)checked;
  std::string list(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names = includedFileNames(list);
  if (names != splitAt(list, ";", false)) std::abort();

  std::string joined;
  for (const std::string& name : names) {
    if (name.empty() || name.find(';') != std::string::npos) std::abort();
    joined += (joined.empty() ? "" : ";") + name;
  }
  if (includedFileNames(joined) != names) std::abort();

  // The whole input as one name too (";" is an ordinary character to the rule).
  if (!list.empty() && checkIncludedName(list) != model(list)) std::abort();
  for (const std::string& name : names) {
    NameProblem problem = checkIncludedName(name);
    if (problem != model(name)) std::abort();
    if (isSafeIncludedName(name) != (problem == NameProblem::None)) std::abort();
    for (const std::string& part : splitAt(name, "\\/", true))
      if (isReservedDeviceName(part) != modelDevice(part)) std::abort();
  }

  // Scrambling is one XOR for every byte, its own inverse.
  std::vector<unsigned char> bytes(data, data + size);
  descrambleBytes(bytes.data(), bytes.size());
  for (size_t i = 0; i < size; ++i)
    if ((bytes[i] ^ data[i]) != payload::kScrambleByte) std::abort();
  descrambleBytes(bytes.data(), bytes.size());
  if (!std::equal(bytes.begin(), bytes.end(), data)) std::abort();
  return 0;
}
