// One running instance per media file, recognised by a named semaphore.
#pragma once
#include <string>

// Returns in the first instance; in a second one activates the first's windows
// and ends the process with exit code 0.
void singleInstanceCheck();
void registerInstancePid();
unsigned long readInstancePid();
// The path with every backslash and blank turned into "_".
std::string semaphoreNameFromPath(const std::string& path);
