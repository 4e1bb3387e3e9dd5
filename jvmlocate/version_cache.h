// The per-user cache of runtime versions under HKCU
// "SOFTWARE\corvane\rundle\jvms\<executable path with / for \>": "LastWriteTime"
// (8 bytes, a FILETIME) and "Version" (REG_SZ without its terminator).
#pragma once
#include <windows.h>

#include <string>

// The cache key of an executable: "c:\jre\bin\java.exe" -> "...\jvms\c:/jre/bin/java.exe".
std::string versionCacheKey(const std::string& javaExe);
// True when an entry exists whose time equals `lastWrite` byte for byte and whose version could be read.
bool loadCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version);
// Creates or overwrites the entry; failures (a key name beyond the registry's limit) are ignored.
void storeCachedVersion(const std::string& javaExe, const FILETIME& lastWrite, const std::string& version);
