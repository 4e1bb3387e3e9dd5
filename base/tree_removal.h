// Removal of a directory's content at any depth.
#pragma once
#include <string>

// Deletes everything below `directory` (not the directory itself), at any
// depth, walking with the wide file functions so that names outside the ANSI
// code page go too; junctions and symbolic links are removed, never followed.
// A path that is empty or begins with "." is left alone.
void emptyDirectory(const std::string& directory);
// emptyDirectory, then the directory itself.
void removeDirectoryTree(const std::string& directory);
// The same without a log line (for a process that has no log of its own).
void removeDirectoryTreeQuietly(const std::string& directory);
