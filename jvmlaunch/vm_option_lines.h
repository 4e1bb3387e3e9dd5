// The line rules of the VM options file beside the executable, and what an
// option text means. No Windows header: the file reading and the variable
// expansion stay with the Win32 side.
#pragma once
#include <string>
#include <vector>

// The longest line: a buffer of 8192 bytes with its terminator.
constexpr size_t kMaxOptionLine = 8191;

// The lines of a file's text as fgets reads them in text mode into 8192 bytes:
// split after each line feed, a line of more than 8191 characters taken as
// several of at most 8191 (CR LF has become LF by then).
std::vector<std::string> optionFileLines(const std::string& text);

// One line made ready: every CR and LF at its end removed, then leading and
// trailing blanks (the space only; tabs are ordinary). False when what is left
// is empty or begins with "#" (a comment, indented or not).
bool normaliseOptionLine(std::string& line);

enum class OptionKind { Option, Include, ClassPathReplace, ClassPathPrepend, ClassPathAppend };

// What an (expanded) option text means; `value` is the text after the
// directive's keyword and its one blank, or the whole text for an option.
// "-include-options extra.vmoptions" is an include of "extra.vmoptions";
// "-classpath/a" alone (no blank) is an ordinary option. Case-sensitive.
OptionKind classifyOption(const std::string& text, std::string& value);
