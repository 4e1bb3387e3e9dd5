// Creating the JVM in this process and calling the launcher class's main.
#pragma once
#include <string>
#include <vector>

#include "base/command_line.h"
#include "jvmlaunch/java_call.h"

// The launcher's own system properties, in their fixed order (semaphore name,
// manual runtime choice, family, module name, command, process file, temporary
// directory, unextracted position, library path, console code page).
std::vector<std::string> launcherProperties();
// The five launcher arguments: GUI launcher, main class, error and output
// files, launcher flag.
void launcherArguments(std::vector<std::wstring>& parameters);
// What main receives: the launcher arguments, the program, the tokens of key
// 124 and the user's arguments without those that went to the JVM options.
std::vector<std::wstring> mainParameters(const ArgumentList& arguments);
// True when the start may go on: no first-run marker, or firstRun said so.
// A missing first-run class or method ends the launch (internal errors 14, 15).
bool checkFirstRun(JNIEnv* env);

// Creates the JVM through `create`, asks the first-run question, calls main
// and destroys the JVM when main has returned. False when the JVM cannot be
// created or an exception escaped from main; a missing launcher class or
// method ends the launch (keys 1010, 1011).
bool launchJava(const ArgumentList& arguments, CreateJavaVMEntry create);
