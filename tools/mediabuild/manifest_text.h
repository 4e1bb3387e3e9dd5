// The application manifest a media file carries: what the launcher always
// needs (common controls 6, the supported-OS entries) and the vendor's three
// choices. Pure.
#pragma once
#include <string>

struct ManifestChoices {
  std::string executionLevel = "asInvoker";  // asInvoker, highestAvailable, requireAdministrator
  std::string dpiAwareness = "unaware";      // unaware, system, per_monitor_v2
  bool longPathAware = false;
};

// True when `level` / `awareness` is one of the names above.
bool knownExecutionLevel(const std::string& level);
bool knownDpiAwareness(const std::string& awareness);

// The manifest's UTF-8 text; with the defaults it is the stub's own
// (resources/launcher.manifest).
std::string manifestText(const ManifestChoices& choices);

// The choices a manifest states, read back from its text: the
// requestedExecutionLevel, dpiAware/dpiAwareness, longPathAware elements
// (absent ones give the defaults).
ManifestChoices readManifestChoices(const std::string& text);
