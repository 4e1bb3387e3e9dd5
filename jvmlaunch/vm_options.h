// The JVM's option list: the launcher properties, key 123, "-J" arguments,
// the locale options, the VM options file beside the executable (with its
// includes) and the class path option, in this order.
#pragma once
#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "jvmlaunch/vm_option_sources.h"

// The whole list for `properties` and the process's arguments; logs
// "vmoption count %d" and "vmoption %d: %s" for each.
VmOptionList buildVmArgs(const VmOptionList& properties, const ArgumentList& arguments);
// Key 123, the "-J" arguments (with key 125) and the locale options.
void addConfiguredOptions(const ArgumentList& arguments, VmOptionList& list, ClassPathDirectives& directives);
// Key 10013: false only when the key holds 0, so that a media file without it reads the file.
bool vmOptionsFileWanted();
// "<exe without .exe>.vmoptions", else "<exe>.vmoptions", opened in text mode; null when neither
// opens or is accepted (a device, not a file on disk, the mark of the web).
std::FILE* openDefaultVmOptionsFile();
// Every line of `file` through addOptionLine, then closes it; null does nothing.
// `base` is the file's own path (its includes are relative to its folder), or
// null for the executable's directory.
void readVmOptionsFile(const char* base, std::FILE* file, VmOptionList& list, ClassPathDirectives& directives);
// One option text: an include, a class path directive or an ordinary option.
void addOptionLine(const char* base, const std::string& text, VmOptionList& list, ClassPathDirectives& directives);
