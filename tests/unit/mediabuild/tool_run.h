// A runner for the built mediabuild, its output streams captured.
#pragma once
#include <string>
#include <vector>

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built mediabuild with `args` and captures its output streams;
// `shellPrefix` runs first in the same shell (e.g. "ulimit -f 2;").
ToolRun runTool(const std::vector<std::string>& args, const std::string& shellPrefix = "");
