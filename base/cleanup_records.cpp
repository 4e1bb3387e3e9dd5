/*
 * Both directions of a small text protocol meet here: cleanupRecord writes one line, and
 * applyCleanupRecords folds such lines into a plan on the reading side. In the same way
 * cleanupArguments prints two numbers that parseCleanupArguments reads back. Nothing is kept
 * between calls, so the order of the records alone decides what the caller's plan ends up holding.
 */
#include "base/cleanup_records.h"

#include <algorithm>
#include <cstring>

const char kCleanupMarker[] = "__vlkt_cleanup";
const char kHandOverName[] = "rundle_handover";

namespace {

struct Kind {
  CleanupRecord record;
  const char* word;
};

// Used for writing only: applyCleanupRecords compares with its own literals, so a word changed
// here must change there too.
const Kind kKinds[] = {
    {CleanupRecord::Base, "base"},
    {CleanupRecord::Directory, "dir"},
    {CleanupRecord::Log, "log"},
    {CleanupRecord::KeepLog, "keep"},
    {CleanupRecord::File, "file"},
    {CleanupRecord::FileDone, "done"},
};

const char hexDigits[] = "0123456789abcdef";

std::string hex(uint64_t value) {
  std::string out;
  // Digits go in front, lowest four bits first: 0x2c gives "c", then "2c". Testing at the end
  // makes zero come out as "0", since parseHex refuses an empty number.
  do {
    out.insert(out.begin(), hexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// A hexadecimal number of 1 to 16 digits from `at` up to `end`.
bool parseHex(const std::string& text, size_t at, size_t end, uint64_t& value) {
  if (end <= at || end - at > 16) return false;
  value = 0;
  for (size_t i = at; i < end; ++i) {
    const char* digit = std::strchr(hexDigits, text[i] >= 'A' && text[i] <= 'F' ? text[i] - 'A' + 'a' : text[i]);
    // strchr also finds a string's terminating zero, so a zero character would pass as a digit
    // without its own test.
    if (text[i] == '\0' || digit == nullptr) return false;
    value = value << 4 | static_cast<uint64_t>(digit - hexDigits);
  }
  return true;
}

}  // namespace

std::string cleanupRecord(CleanupRecord kind, const std::string& value) {
  for (const Kind& k : kKinds) {
    if (k.record != kind) continue;
    return kind == CleanupRecord::KeepLog ? std::string(k.word) + "\n" : std::string(k.word) + " " + value + "\n";
  }
  return std::string();
}

void applyCleanupRecords(const std::string& text, CleanupPlan& plan) {
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line == "keep") {
      plan.logKept = true;
      continue;
    }
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    // Only the first blank separates, so a path may hold blanks itself.
    std::string word = line.substr(0, blank), value = line.substr(blank + 1);
    if (word == "base") plan.base = value;
    else if (word == "dir") plan.directory = value;
    else if (word == "log") plan.log = value;
    else if (word == "file" && std::find(plan.files.begin(), plan.files.end(), value) == plan.files.end())
      plan.files.push_back(value);
    else if (word == "done") plan.files.erase(std::remove(plan.files.begin(), plan.files.end(), value), plan.files.end());
  }
}

std::string cleanupArguments(uint64_t process, uint64_t pipe) {
  return std::string(kCleanupMarker) + " " + hex(process) + " " + hex(pipe);
}

bool parseCleanupArguments(const std::string& commandLine, uint64_t& process, uint64_t& pipe) {
  size_t marker = std::strlen(kCleanupMarker);
  if (commandLine.compare(0, marker, kCleanupMarker) != 0 || commandLine.size() <= marker ||
      commandLine[marker] != ' ')
    return false;
  size_t second = commandLine.find(' ', marker + 1);
  if (second == std::string::npos) return false;
  // `process` may already be overwritten when the second number fails, so the outputs count only
  // on true.
  return parseHex(commandLine, marker + 1, second, process) &&
         parseHex(commandLine, second + 1, commandLine.size(), pipe);
}
