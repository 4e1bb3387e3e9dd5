// mediabuild: builds media files (stub executable + payload) and reads them back.
#include "media/payload_format.h"
#include "tools/mediabuild/code_page.h"
#include "tools/mediabuild/command_output.h"
#include "tools/mediabuild/config_checks.h"
#include "tools/mediabuild/config_file.h"
#include "tools/mediabuild/file_io.h"
#include "tools/mediabuild/runtime_input.h"
#include "tools/mediabuild/runtime_commands.h"
#include "tools/mediabuild/media_reader.h"
#include "tools/mediabuild/media_report.h"
#include "tools/mediabuild/media_writer.h"
#include "tools/mediabuild/text_encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: mediabuild build --stub STUB.exe --config CFG.json --out OUT.exe [--java-data FILE] [--strict]\n"
    "       mediabuild inspect MEDIA [--json] [--code-page N]\n"
    "       mediabuild verify MEDIA\n"
    "       mediabuild runtime-archive IN OUT [--bits 32|64]\n"
    "       mediabuild init [FILE]\n"
    "       mediabuild --version\n";

// The build-time checks: errors, then the warnings (errors with --strict), then
// the output against every input.
bool checkBuildInputs(const std::string& stub, const std::string& config, const std::string& out,
                      const MediaConfig& model, bool strict, std::string& error) {
  if (!checkMediaConfig(model, config, error)) return false;
  std::vector<std::string> warnings = configWarnings(model, config);
  // failWith serves only to print here; its result, which the commands return as their exit code,
  // is dropped. With --strict each warning is printed without the prefix, and the count then
  // becomes the final error.
  for (const std::string& w : warnings) failWith((strict ? "" : "warning: ") + w);
  if (strict && !warnings.empty()) {
    error = "--strict: " + std::to_string(warnings.size()) + " warning(s), nothing written";
    return false;
  }
  return checkOutputIsNoInput(out, stub, config, model, error);
}

// Parses the options, loads the configuration, checks it and only then prepares the runtimes and
// writes the media file. The checks come before prepareRuntimes, so a refused build never reaches
// the steps that list temporary files or write the output.
int runBuild(const std::vector<std::string>& args) {
  std::string stub, config, out, javaData;
  bool strict = false;
  // Index 0 holds the command name, so the options start at 1.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--strict") {
      strict = true;
      continue;
    }
    // Picks the string that the option fills, so the four options share one handling of their
    // value; null marks an unknown argument. An empty value is refused like a missing one.
    std::string* target = a == "--stub" ? &stub : a == "--config" ? &config : a == "--out" ? &out
                        : a == "--java-data" ? &javaData : nullptr;
    if (!target) return usageError("build: unknown argument " + quoteText(a));
    if (!takeValue(args, i, *target) || target->empty()) return usageError("build: " + a + " needs a value");
  }
  if (stub.empty() || config.empty() || out.empty()) return usageError("build needs --stub, --config and --out");

  MediaConfig model;
  std::string error;
  if (!loadMediaConfig(config, model, error)) return failWith(error);
  // The command line wins over the configuration. This has to happen before the checks and
  // prepareRuntimes, so that they see the path that will be used.
  if (!javaData.empty()) model.javaDataPath = javaData;
  if (!checkBuildInputs(stub, config, out, model, strict, error)) return failWith(error);
  std::vector<std::string> temporaries, notes;
  bool prepared = prepareRuntimes(model, stub, out, temporaries, notes, error);
  BuildResult result;
  // Skipped when the preparation failed, so that `error` still holds the preparation's message.
  bool built = prepared && buildMediaFile(stub, model, out, result, error);
  // Runs before the result is looked at, so the temporaries are removed after a failure too,
  // including those that a preparation listed before it failed.
  for (const std::string& t : temporaries) removeFile(t);
  if (!built) return failWith(error);
  for (const std::string& n : notes) failWith("note: " + n);
  if (result.droppedBytes > 0)
    failWith("note: dropped " + std::to_string(result.droppedBytes) + " bytes after the last section of " + stub +
             " (an earlier payload or a symbol table)");
  // Needs 11 characters: "0x", eight digits padded with zeros, and the terminator. A crc of 0xABCD
  // is shown as 0x0000ABCD.
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08X", static_cast<unsigned>(result.crc));
  print("wrote " + out + ": " + std::to_string(result.fileSize) + " bytes, payload at " +
        std::to_string(result.payloadStart) + ", " + std::to_string(model.files.size()) + " files, crc " + crc + "\n");
  return 0;
}

// The options and the media path may come in any order. The first argument without a leading "-"
// is taken as the path, and a second one is refused. The code page is 1252 unless --code-page
// names another, and both report forms receive it.
int runInspect(const std::vector<std::string>& args) {
  std::string media, codePageText;
  bool json = false;
  int codePage = 1252;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--code-page") {
      if (!takeValue(args, i, codePageText)) return usageError("inspect: --code-page needs a value");
      char* end = nullptr;
      long v = std::strtol(codePageText.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "1252x" leaves `end` at the "x" and
      // is refused. Empty text needs its own test because `end` then points at the terminator. The
      // range is tested before the cast, so a large number cannot be narrowed to a known code
      // page.
      if (codePageText.empty() || *end != '\0' || v <= 0 || v > 65535 || !codePageKnown(static_cast<int>(v)))
        return usageError("inspect: unsupported code page " + quoteText(codePageText));
      codePage = static_cast<int>(v);
    } else if (media.empty() && (a.empty() || a[0] != '-')) {
      media = a;
    } else {
      return usageError("inspect: unexpected argument " + quoteText(a));
    }
  }
  if (media.empty()) return usageError("inspect needs a media file");
  MediaInfo info;
  std::string error;
  if (!readMediaFile(media, info, error)) return failWith(error);
  print(json ? formatMediaJson(media, info, codePage) : formatMediaText(media, info, codePage));
  return 0;
}

// Tests in a fixed order, and the first failure gives the message: a stored checksum must exist,
// the covered range must be complete, the CRC must match, and the certificate table must be well
// formed. Only then is anything reported as matching, and the exit code is 0.
int runVerify(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[1].empty() || args[1][0] == '-') return usageError("verify needs exactly one media file");
  const std::string& media = args[1];
  MediaInfo info;
  std::string error;
  if (!readMediaHeader(media, info, error)) return failWith(error);
  char stored[16], computed[16];
  std::snprintf(stored, sizeof stored, "0x%08X", static_cast<unsigned>(info.header.crc));
  std::snprintf(computed, sizeof computed, "0x%08X", static_cast<unsigned>(info.computedCrc));
  if (info.header.checksumFlag == 0) return failWith(media + ": no checksum stored (checksum flag 0)");
  // Tested before the CRC values are compared, so a file that is cut short is reported with the
  // range it should cover instead of with two differing numbers.
  if (!info.coveredComplete)
    return failWith(media + ": CRC mismatch: the file ends inside the covered range (" +
                    std::to_string(info.header.coveredLength) + " bytes from offset " +
                    std::to_string(info.layout.payloadStart + payload::kHeaderSize) + ")");
  if (!crcMatches(info))
    return failWith(media + ": CRC mismatch: stored " + stored + ", computed " + computed);
  // A broken certificate table leaves the payload intact but the file unfit to
  // ship: its signature cannot be sound (cut short, or payload bytes read as
  // signature).
  const SignatureInfo& signature = info.signature;
  if (!signature.problem.empty())
    return failWith(media + ": the certificate table (" + std::to_string(signature.directory.tableSize) +
                    " bytes at offset " + std::to_string(signature.directory.tableOffset) + ") " + signature.problem);
  print(media + ": CRC " + stored + " matches over " + std::to_string(info.header.coveredLength) + " bytes\n");
  // An unsigned file also passes; it just gets no second line.
  if (signature.present)
    print(media + ": signed: certificate table of " + std::to_string(signature.directory.tableSize) +
          " bytes at offset " + std::to_string(signature.directory.tableOffset) +
          " after the payload; the signature itself is not checked here (osslsigncode verify checks it)\n");
  return 0;
}

// Picks the handler by the first argument and returns its exit code. Handlers receive the whole
// list with the command still at index 0, which is why their own parsing starts at 1 and verify
// expects exactly two entries. A missing command is a usage error, while asking for help succeeds
// with 0.
int run(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    print(kUsage);
    return 0;
  }
  if (command == "--version" || command == "version") {
    print(std::string("mediabuild ") + MEDIABUILD_VERSION + "\n");
    return 0;
  }
  if (command == "build") return runBuild(args);
  if (command == "runtime-archive") return runRuntimeArchive(args);
  if (command == "init") return runInit(args);
  if (command == "inspect") return runInspect(args);
  if (command == "verify") return runVerify(args);
  return usageError("unknown command " + quoteText(command));
}

}  // namespace

#ifdef _WIN32
// Wide entry point, so that paths outside the ANSI code page survive; every
// path is UTF-8 inside.
int wmain(int argc, wchar_t** argv) {
  // The program name in argv[0] is left out, so args[0] is the command, just as in the other entry
  // point.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // wchar_t is 16 bits wide on Windows and holds UTF-16 units, so they are taken over one for
    // one before the conversion to UTF-8.
    std::u16string wide(reinterpret_cast<const char16_t*>(argv[i]));
    args.push_back(utf16ToUtf8(wide));
  }
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
