// Temporary directories, whole-file helpers and a runner for the built tool.
#pragma once
#include <string>
#include <vector>

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries directly in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built mediabuild with `args` and captures its output streams;
// `shellPrefix` runs first in the same shell (e.g. "ulimit -f 2;").
ToolRun runTool(const std::vector<std::string>& args, const std::string& shellPrefix = "");
