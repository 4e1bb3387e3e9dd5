/*
 * Runs the built mediabuild through the system shell with its streams redirected to files in a
 * scratch directory, then reads them back along with the exit code.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/test_files.h"

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // Single quotes cannot be escaped inside single quotes, so each one closes the string, adds \'
  // and reopens it.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::string& shellPrefix) {
  ScratchDir capture;
  std::string command = shellPrefix + "exec " + shellQuote(MEDIABUILD_EXE);
  for (const std::string& a : args) command += " " + shellQuote(a);
  command += " >" + shellQuote(capture / "out") + " 2>" + shellQuote(capture / "err") + " </dev/null";
  int status = std::system(command.c_str());
  ToolRun run;
  // Because of `exec` the tool replaces the shell, so death by a signal shows here as -1 and not
  // as a shell's exit code.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(capture / "out");
  run.err = readFile(capture / "err");
  return run;
}
