// Splitting a narrow (ANSI code page) text like a command line, for the VM
// options of the configuration.
#pragma once
#include <string>
#include <vector>

// The text (at most its first 8191 characters) widened from the ANSI code
// page, split by splitCommandLine, each token narrowed back (characters the
// code page lacks become "?"), appended to `tokens`.
// `-Xms64m "-classpath/p C:\My Lib\boot.jar" -Dx=1` gives three tokens.
void splitCommandLineNarrow(const std::string& text, std::vector<std::string>& tokens);
