// The included files' names (key 2003): the rules that the launcher and the
// media-file builder share. No Windows header.
#pragma once
#include <string>
#include <vector>

// The names of a key-2003 list: split at ";", empty names skipped.
std::vector<std::string> includedFileNames(const std::string& list);

// True for a path component that Windows opens as a device whatever folder it
// is in: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a
// superscript 1, 2 or 3 (one byte in the ANSI code pages, or UTF-8), CONIN$ and
// CONOUT$; in any letter case, with any extension, and with trailing dots or
// blanks. Examples: "com1.dat", "COM1.", "Nul ", "LPT\xB9" are devices; "COM10",
// "CONSOLE", "AUX1" are not.
bool isReservedDeviceName(const std::string& component);

enum class NameProblem { None, ZeroByte, LeavesDirectory, DeviceName };

// Why extracting `name` below the temporary directory would be unsafe:
// ZeroByte for a name holding a zero byte (the file functions would see only
// the text before it, "CON\0.txt" being CON); LeavesDirectory for an absolute
// or drive-qualified name (any ":") or one with a component ("\" or "/"
// separated) made only of dots and blanks with at least two dots (".. ", "..."
// and " .." count as "..", as Windows trims trailing dots and blanks);
// DeviceName when any component is a reserved device name.
NameProblem checkIncludedName(const std::string& name);
inline bool isSafeIncludedName(const std::string& name) { return checkIncludedName(name) == NameProblem::None; }
