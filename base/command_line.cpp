/*
 * Splits in one pass by comparing where the next blank and the next quotes lie; the nearest one
 * decides how the current argument ends. skipProgramToken is independent of that loop and has its
 * own rules, with tabs separating and only double quotes grouping.
 */
#include "base/command_line.h"

void splitCommandLine(const std::wstring& text, ArgumentList& list) {
  size_t pos = 0;
  const size_t end = text.size();
  while (pos < end) {
    size_t dq = text.find(L'"', pos);
    size_t sq = text.find(L'\'', pos);
    size_t blank = text.find(L' ', pos);
    if (blank == pos) {
      ++pos;
      continue;
    }
    // A blank counts only before the first quote: in `-Dx="a b"` the quote is at 4 and the blank
    // at 6, so the quoted branch takes over.
    if (blank != std::wstring::npos && (dq == std::wstring::npos || blank < dq) &&
        (sq == std::wstring::npos || blank < sq)) {
      list.push_back(text.substr(pos, blank - pos));
      pos = blank + 1;
      continue;
    }
    size_t open;
    if (dq != std::wstring::npos && (sq == std::wstring::npos || dq < sq)) open = dq;
    else if (sq != std::wstring::npos) open = sq;
    else {
      list.push_back(text.substr(pos));
      return;
    }
    // Only the same kind of quote closes the group; the other kind is plain text inside it.
    size_t close = text.find(text[open], open + 1);
    std::wstring arg = text.substr(pos, open - pos);
    if (close == std::wstring::npos) {
      arg += text.substr(open + 1);
      list.push_back(std::move(arg));
      return;
    }
    arg += text.substr(open + 1, close - open - 1);
    list.push_back(std::move(arg));
    pos = close + 1;
    if (pos < end && text[pos] == L' ') ++pos;
  }
}

std::string skipProgramToken(const std::string& commandLine) {
  size_t i = 0, n = commandLine.size();
  while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
  if (i < n && commandLine[i] == '"') {
    size_t close = commandLine.find('"', i + 1);
    i = close == std::string::npos ? n : close + 1;
  } else {
    while (i < n && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
  }
  while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
  return commandLine.substr(i);
}
