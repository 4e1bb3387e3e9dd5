// What `build` checks in a parsed configuration before it writes anything:
// errors for tables that cannot work, warnings for likely mistakes. Each is one
// line that names the setting.
#pragma once
#include <string>
#include <vector>

#include "tools/mediabuild/config_file.h"

// Errors: a missing, empty or malformed main class; settings outside their
// range; version bounds that the launcher's text comparison cannot read, or
// that no version can meet; class path entries naming included files or
// folders that the configuration does not include. False with `error` set to
// "CFG: <why>".
bool checkMediaConfig(const MediaConfig& config, const std::string& configPath, std::string& error);

// Warnings ("CFG: <what>"): included jars and zips in a folder that no class
// path entry covers; included files that look like a runtime archive but are
// not "jre.tar.gz" at the top; texts with a placeholder that their key does not
// take.
std::vector<std::string> configWarnings(const MediaConfig& config, const std::string& configPath);

// True when `name` is a Java binary name: identifiers joined by single dots,
// "$" allowed ("com.example.Main", "a.B$Inner"); no slash, blank or trailing dot.
bool isJavaBinaryName(const std::string& name);

// Version bounds as the launcher compares them (a byte-wise prefix comparison).
// A bound must start with a digit and hold digits and letters joined by single
// ".", "_" or "-" ("1.8", "1.8.0_392", "17", "9-ea"). Empty bounds are always
// readable.
bool isReadableVersionBound(const std::string& bound);
// True when some version text passes both bounds under the launcher's rule:
// its first len(min) bytes compare at least min and its first len(max) bytes at
// most max. With min 9 and max 11 none does ("9.0.1" compares above "11").
bool boundsCanMeet(const std::string& minimum, const std::string& maximum);

// Refuses an output that is the same file as an input (the stub, the
// configuration, an included file's source, the Java side's data, the
// download archive, the runtime), compared by the file's identity, not its
// spelling; building would replace the input. False with `error` =
// "OUT: is the same file as ...".
bool checkOutputIsNoInput(const std::string& outPath, const std::string& stubPath, const std::string& configPath,
                          const MediaConfig& config, std::string& error);
