// Whether two paths name the same file, by the file system's identity of the
// file (device and inode, or volume serial and file index on Windows), so that
// other spellings, links and letter case are seen through.
#pragma once
#include <string>

// True when both paths exist and are the same file.
bool sameFile(const std::string& a, const std::string& b);
