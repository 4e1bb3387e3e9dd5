// Restoring Pack200-packed jars with the runtime's own unpack200 tool, one
// hidden child process per packed file.
#pragma once
#include <string>

// A home counts as packed while "lib\rt.jar.pack" exists and "lib\jsse.jar" does
// not; then its six packed jars are restored in a fixed order (rt, charsets,
// plugin, deploy, ext\localedata, jsse). Otherwise nothing happens.
void unpackJre(const std::string& home);
// unpackPackFile with "<home>\<jar>.pack".
void unpackJreJar(const std::string& home, const std::string& jar);
// Runs "<home>\bin\unpack200.exe" with -r "<packed>" "<target>" (target = the
// packed path without ".pack"), waits for it and deletes the packed file. A
// missing packed file is skipped; a tool that cannot be started is fatal
// (internal error 20).
void unpackPackFile(const std::string& home, const std::string& packed);
