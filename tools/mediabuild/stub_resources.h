// The vendor's resources in a media file: the configuration's "icon",
// "version_info" and "manifest", and the stub's image written anew with them
// (tools/CONFIG.md describes the fields).
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "tools/mediabuild/manifest_text.h"
#include "tools/mediabuild/version_info.h"

struct StubResourceSettings {
  std::string iconPath;  // resolved against the config's folder; empty: the stub's icon
  bool hasVersionInfo = false;
  VersionInfo versionInfo;
  bool hasManifest = false;
  ManifestChoices manifest;
  bool any() const { return !iconPath.empty() || hasVersionInfo || hasManifest; }
};

// Reads the three fields of the configuration's top level (absent ones stay
// unset). False with `problem`, a phrase such as
// "version_info: file_version \"1.2.x\" is no version number ...".
bool readStubResourceSettings(const nlohmann::ordered_json& doc, const std::string& baseDir,
                              StubResourceSettings& out, std::string& problem);

// The stub's image (its bytes up to the payload start) with icon group 1001
// and its images, the VERSIONINFO and the manifest replaced as `settings`
// says. False with `error` = "PATH: <why>" (the icon file or the stub).
bool applyStubResources(const std::string& stubPath, const std::string& image, const StubResourceSettings& settings,
                        std::string& out, std::string& error);
