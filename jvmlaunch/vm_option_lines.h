// The line rules of the VM options file beside the executable, what an option
// text means, and what one run may read of such files. No Windows header: the
// opening of files and the variable expansion stay with the Win32 side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The longest line: a buffer of 8192 bytes with its terminator.
constexpr size_t kMaxOptionLine = 8191;

// The next line of `file` as fgets reads it into 8192 bytes: up to and with
// the next line feed, at most 8191 characters (a longer physical line comes
// as several pieces). `line` is the piece up to its first zero byte, as the C
// string that fgets gives; `consumed` counts every byte taken from the stream,
// zero bytes included. False at the end of the file (or a read error) when
// nothing was read.
bool readOptionLine(std::FILE* file, std::string& line, size_t& consumed);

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

// What one run reads of options files at most, over the file beside the
// executable and every file included from it or from the configured options.
// Real files hold a few dozen lines; these bounds leave them room a hundredfold
// and keep a hostile file (1 GiB, a fan of includes) to seconds of work.
constexpr uint64_t kMaxOptionFileBytes = 4u << 20;   // bytes read, 4 MiB
static_assert(kMaxOptionFileBytes <= 0xFFFFFFFFu, "its text converts it as an unsigned int");
constexpr size_t kMaxOptionFileLines = 100000;       // lines read, comments and blank ones too
constexpr size_t kMaxOptionFileOptions = 5000;       // options taken from the files
constexpr size_t kMaxOptionIncludes = 64;            // includes followed or tried

enum class OptionFileBound { None, Bytes, Lines, Options, Includes };

// What the run has read so far, and the bound that stopped it (None while
// reading may go on). Once stopped it stays stopped.
struct OptionFileBudget {
  uint64_t bytes = 0;
  size_t lines = 0;
  size_t options = 0;
  size_t includes = 0;
  OptionFileBound stoppedBy = OptionFileBound::None;
};

// Each counts one more of its kind and answers whether it is still within its
// bound; the first one beyond a bound stops the budget (and is not taken).
bool takeOptionInclude(OptionFileBudget& budget);
bool takeOptionLine(OptionFileBudget& budget, size_t bytes);
bool takeOption(OptionFileBudget& budget);
// The bound in words for the log: "4194304 bytes", "100000 lines",
// "5000 options", "64 includes"; "" for None.
std::string optionFileBoundText(OptionFileBound bound);

// The zone that a "Zone.Identifier" stream names: the decimal "ZoneId" value
// of its "[ZoneTransfer]" section (names without regard to ASCII case, blanks
// around names and values ignored, the first such entry counts), in ANSI or
// UTF-8 text or UTF-16LE with its byte-order mark. -1 when there is none.
// "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/x\r\n" gives 3.
int zoneIdentifierZone(const std::string& stream);
// True for the zones whose files must not configure the JVM: 3 (Internet) and
// 4 (restricted sites), the zones of files that a browser downloaded.
bool isDownloadedZone(int zone);

// True when any component of `path` ("\" or "/" separated) is a reserved
// device name by the rule of included file names (media/included_names.h):
// "COM1", "C:\x\aux.vmoptions" and "\\.\CON" name devices, "C:\x\COM10" not.
bool pathNamesDevice(const std::string& path);
