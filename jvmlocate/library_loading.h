// Loading the chosen runtime's JVM library into this process and binding
// JNI_CreateJavaVM: the one entry point of runtime location.
#pragma once
#include <windows.h>

#include <string>

#include "jvmlaunch/java_call.h"

// Whether a failure to find or load a runtime shows a message.
enum class RuntimeFailure { Quiet, Report };
// What a location handed to LoadDLL names.
enum class RuntimeLocation { Home, JavaExe };

// Searches (no location) or takes the location handed in (a java executable or
// a runtime home), loads the JVM library and binds the entry point. With
// RuntimeFailure::Report a failure shows the configured message that fits how
// the runtime was found; the process is not ended here.
bool LoadDLL(RuntimeFailure failure, const char* location, RuntimeLocation kind);
// The JVM library of an executable; a JDK's embedded runtime as the fallback.
HMODULE loadJvmLibrary(const std::string& javaExe);
// Appends the executable's bin directory to PATH, tries the VM-type folders,
// restores PATH when none loads.
HMODULE loadJvmLibraryForBin(const std::string& javaExe);
// "<bin>\<type>\jvm.dll", its own dependencies looked up in the runtime, never
// beside the media file or in the current directory.
HMODULE tryJvmLibrary(const std::string& binDirectory, const std::string& type);
bool bindCreateJavaVM(HMODULE module);
// The bound entry point; null before a successful LoadDLL.
CreateJavaVMEntry boundCreateJavaVM();
