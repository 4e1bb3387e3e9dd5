// The stub's own bitness, a property of the build: "32" or "64", as the
// messages that name it show it.
#pragma once

constexpr const char* kLauncherBitness = sizeof(void*) == 8 ? "64" : "32";
