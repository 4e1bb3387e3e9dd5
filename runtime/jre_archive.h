// A runtime that arrives as "jre.tar.gz" in the run directory (from the
// payload or a download): unpacked into "jre", its packed jars restored, loaded.
#pragma once
#include <cstdint>
#include <string>

struct HWND__;

// Unpacks "jre.tar.gz" into "jre", deletes the archive, restores packed jars
// (key 153) and loads the runtime with loadExtractedJre. Returns only on
// success; ends the process when nothing can be loaded.
void extractJreArchive(HWND__* dialog);
// Loads the runtime in "jre" with LoadDLL, else searches for another; ends the
// process when both fail. Also used after a language restart.
void loadExtractedJre();
