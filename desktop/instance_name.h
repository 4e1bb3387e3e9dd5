// The name of the semaphore that marks a running instance. Portable.
#pragma once
#include <string>

#include "base/config_store.h"

// The path with every backslash and every blank turned into "_"; all other
// characters, the drive colon included, stay as they are.
std::string semaphoreNameFromPath(const std::string& path);

// "Global\" (one instance per machine) or "Local\" (one per logon session),
// then semaphoreNameFromPath(instancePath); cut to 8191 characters.
std::string instanceSemaphoreName(const std::string& instancePath, bool global);

// Whether the single-instance check runs: key 10014 missing, or set to anything
// but 0. With 0 copies of one media file run side by side.
bool singleInstanceEnabled(const LauncherConfig& config);
