/*
 * Splits a PATH value into clean folder names, then builds the java.exe path for each.
 */
#include "jvmlocate/search_path_folders.h"

#include "base/text_list.h"

std::vector<std::string> searchPathFolders(const std::string& pathValue) {
  std::vector<std::string> folders;
  for (std::string folder : splitList(pathValue, ';')) {
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    for (char& c : folder)
      if (c == '/') c = '\\';
    // Tested after the quotes are dropped, so a pair of quotes around nothing is skipped too.
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

std::string javaExeInFolder(const std::string& folder) {
  return folder + (!folder.empty() && folder.back() == '\\' ? "" : "\\") + "java.exe";
}
