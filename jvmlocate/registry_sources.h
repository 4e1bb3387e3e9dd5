// Runtime sources besides plain directories: the Java installers' registry
// keys, the runtimes users located in earlier runs, earlier installations of
// the application, an environment variable and the system's search path. Each
// returns at most one executable that passed checkJavaExe, in `javaExe`.
#pragma once
#include <windows.h>

#include <string>

// Opens the key, queries the value into at most `capacity` bytes, closes the
// key; true when the query succeeded. `data` holds exactly the bytes returned.
bool readRegistryValue(HKEY hive, const std::string& key, const std::string& name, std::string& data,
                       size_t capacity);
// Records a runtime the user chose: "...\locatedjvms\<path with / for \>" under
// HKLM, or HKCU when HKLM refuses.
void registerLocatedJvm(const std::string& javaExe);
bool bestLocatedJvmInHive(HKEY hive, std::string& javaExe, std::string& version, const std::string& minimum,
                          const std::string& maximum);
// The better of both hives: the machine's unless the user's is strictly newer.
bool findLocatedJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                    const std::string& maximum);
// The runtime the "CurrentVersion" values of a runtime key and a JDK key name.
bool currentVersionJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                       const std::string& maximum, const char* runtimeKey, const char* jdkKey);
// The newest usable runtime among the version subkeys of one key.
bool scanJavaSoftKey(std::string& javaExe, std::string& version, const std::string& minimum,
                     const std::string& maximum, const std::string& key);
// The classic keys ("Java Runtime Environment", "Java Development Kit") first,
// then those of Java 9 and later ("JRE", "JDK"), with the same rules.
bool findJavaSoftJvm(std::string& javaExe, std::string& version, const std::string& minimum,
                     const std::string& maximum);
// Both findJavaSoftJvm and findLocatedJvm run; the JavaSoft result wins only
// when strictly newer.
bool findRegistryJvm(std::string& javaExe, const std::string& minimum, const std::string& maximum);
// The "jre" folder of an installation directory recorded under key 160's value name.
bool findPreviousInstallationJre(HKEY hive, std::string& javaExe, const std::string& minimum,
                                 const std::string& maximum);
// The home an environment variable names ("/" read as "\").
bool findEnvironmentJvm(std::string& javaExe, const std::string& variable, const std::string& minimum,
                        const std::string& maximum);
// The first "java.exe" in the folders that PATH names, in order (absolute
// ones only; not the media file's folder or the current folder unless PATH
// names them).
bool findJavaOnSearchPath(std::string& javaExe, const std::string& minimum, const std::string& maximum);
