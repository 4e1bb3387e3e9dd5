// The configuration's "runtime" and a "download_archive" given as a runtime
// folder or a published archive: converted before the build.
#pragma once
#include <string>
#include <vector>

#include "tools/mediabuild/config_file.h"

// Converts "runtime" into a temporary "jre.tar.gz" beside `outPath` and adds it
// to the included files (keys 2002 and 2003), with key 151 from its tar stream;
// converts a "download_archive" that is not yet in the launcher's layout the
// same way and takes its SHA-256 (key 10010) and, unless given, key 151 from
// the result. Every temporary file made is added to `temporaries` (the caller
// removes them). `notes` get one line per conversion. False with `error` set.
bool prepareRuntimes(MediaConfig& config, const std::string& stubPath, const std::string& outPath,
                     std::vector<std::string>& temporaries, std::vector<std::string>& notes, std::string& error);
