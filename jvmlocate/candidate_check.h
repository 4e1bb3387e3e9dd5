// Judging a Java runtime: is this java executable, or this runtime home, usable?
// Usable means: the executable exists, is an image of this build's bitness (x86
// for the 32-bit stub, x86-64 for the 64-bit one), whose JVM library this
// process can load, and its version can be learned (version cache, or a hidden
// " -version" child process) and lies within the bounds.
#pragma once
#include <windows.h>

#include <string>

// The java executable of a home: "\jre\bin\java.exe" when it exists (or, with
// key 131, whenever the home is a JDK: the result is then whether
// "\lib\tools.jar" exists), else "\bin\java.exe" (true; tested later).
bool javaExeForHome(std::string& javaExe, const std::string& home);
// True, with a log line naming its machine type, when the executable is a PE
// image of the other bitness than this build (x86-64 for the 32-bit stub, x86
// for the 64-bit one): the JVM library beside it would not load. False when
// its header cannot be read.
bool isOtherBitness(const std::string& javaExe);
// Whether a pre-release version can be accepted within the bounds.
enum class Prerelease { Refused, Allowed };
// Whether a version stored in the cache is believed (Skip runs the executable).
enum class VersionCache { Skip, Use };
// Whether a runtime home is tested or taken as it is.
enum class HomeCheck { Test, AcceptUnchecked };

// Rewrites `javaExe` to its canonical lower-case form (and to javaw.exe for a
// GUI launcher); `version` is set whenever the version was learned. The version
// cache is read only with VersionCache::Use (a version learned by running it is stored).
bool checkJavaExe(std::string& javaExe, std::string& version, const std::string& minimum, const std::string& maximum,
                  Prerelease prerelease, VersionCache cache = VersionCache::Use);
// checkJavaExe without the version handed back.
bool checkJavaCandidate(std::string& javaExe, const std::string& minimum, const std::string& maximum,
                        Prerelease prerelease, VersionCache cache);
// A runtime home: unpacked when packed, its executable derived; tested unless
// HomeCheck::AcceptUnchecked (then always true).
bool checkJvmDirectory(std::string& javaExe, const std::string& home, const std::string& minimum,
                       const std::string& maximum, HomeCheck check);
// Runs "<short path> -version" hidden, standard error into a temporary file
// (always deleted), at most 60 s. True for exit code 0 and a recognised first
// line; a non-zero exit code caches "1.0.0"; a time-out caches nothing.
bool runJavaVersion(const std::string& javaExe, const FILETIME& lastWrite, std::string& version);
