// The builder's JSON config file, read into the table and file list that the
// media writer lays out. The format is described in tools/CONFIG.md.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/config_table.h"
#include "tools/mediabuild/stub_resources.h"

struct IncludedFile {
  std::string name;        // as in the config (UTF-8), "dir\file" or "file"
  std::string sourcePath;  // resolved against the config file's directory
};

struct MediaConfig {
  int codePage = 1252;  // of the narrow texts
  bool checksum = true;
  std::map<int32_t, std::string> narrow;     // code-page bytes; keys 2002/2003 from `files`
  std::map<int32_t, std::u16string> wide;
  std::vector<LanguageSection> sections;     // entries in ascending key order
  std::vector<IncludedFile> files;           // in table order
  std::string javaDataPath;                  // empty: no data for the Java side
  // The runtime archive served at the download URL; its SHA-256 becomes key
  // 10010 when the file is loaded (empty: none named).
  std::string downloadArchivePath;
  // A runtime folder, .zip or .tar.gz that becomes the included "jre.tar.gz".
  std::string runtimePath;
  // False: no default texts are added ("default_texts": false).
  bool defaultTexts = true;
  // The vendor's icon, version information and manifest ("icon",
  // "version_info", "manifest"): written into the stub's image.
  StubResourceSettings resources;
};

// Parses config text. `configPath` names the file in messages and its
// directory is the base of relative source paths. False with `error` set to
// one line such as "cfg.json: unknown setting \"mian_class\"".
bool parseMediaConfig(const std::string& jsonText, const std::string& configPath, MediaConfig& out,
                      std::string& error);

// Reads the file at `configPath`, parses it and computes the SHA-256 of the
// "download_archive" file into key 10010.
bool loadMediaConfig(const std::string& configPath, MediaConfig& out, std::string& error);
