// The folders of PATH that java.exe is looked for in.
#include "jvmlocate/search_path_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SearchPathFolders, SplitInOrder) {
  using List = std::vector<std::string>;
  // Empty entries vanish, quoted or not, while duplicates and relative folders stay in their
  // places. Quotes are removed only as a pair; an unmatched one is kept and does not stop the next
  // semicolon from splitting. Slashes become backslashes.
  const std::pair<const char*, List> cases[] = {
      {"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
      {";;C:\\a;;C:\\b;", {"C:\\a", "C:\\b"}},
      {"\"C:\\Program Files\\j\\bin\";C:\\x", {"C:\\Program Files\\j\\bin", "C:\\x"}},
      {"\"\";C:\\x", {"C:\\x"}},
      {"\"C:\\half;C:\\y", {"\"C:\\half", "C:\\y"}},
      {"C:/j/bin;//srv/share", {"C:\\j\\bin", "\\\\srv\\share"}},
      {".;bin;C:\\z", {".", "bin", "C:\\z"}},
      {"C:\\a;C:\\a", {"C:\\a", "C:\\a"}},
      {"", {}},
      {";", {}},
  };
  for (const auto& [value, folders] : cases) EXPECT_EQ(searchPathFolders(value), folders) << value;
}

TEST(SearchPathFolders, JavaExeInFolder) {
  // Exactly one backslash joins folder and file, so the one that ends "C:\" is reused rather than
  // doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\jre\\bin", "C:\\jre\\bin\\java.exe"},
      {"C:\\jre\\bin\\", "C:\\jre\\bin\\java.exe"},
      {"C:\\", "C:\\java.exe"},
      {"\\\\srv\\share", "\\\\srv\\share\\java.exe"},
  };
  for (const auto& [folder, exe] : cases) EXPECT_EQ(javaExeInFolder(folder), exe) << folder;
}
