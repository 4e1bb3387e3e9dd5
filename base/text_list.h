// The one list splitter: texts separated by one character, empty pieces skipped.
#pragma once
#include <string>
#include <vector>

// "a;;b;" split at ';' gives [a, b]; "" gives [].
std::vector<std::string> splitList(const std::string& text, char separator);
