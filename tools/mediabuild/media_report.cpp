/*
 * Renders a MediaInfo as lines of text or as one JSON object. Both forms expect a structure filled
 * by readMediaFile, since the file offsets and resources stay at their defaults after
 * readMediaHeader alone. Narrow values are decoded from the given code page and wide ones
 * converted from UTF-16 on their way out. The helpers supply wording for the text form, apart from
 * the stub bitness and the class path lookup, which both forms share.
 */
#include "tools/mediabuild/media_report.h"

#include "base/config_keys.h"
#include "media/pe_layout.h"
#include "tools/mediabuild/class_path_spec.h"
#include "tools/mediabuild/code_page.h"
#include "tools/mediabuild/text_encoding.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using nlohmann::ordered_json;

namespace {

// Pads to eight digits, so 0xABCD prints as 0x0000ABCD. Ten characters and the terminator fit the
// buffer.
std::string hex32(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(v));
  return buffer;
}

std::string crcVerdict(const MediaInfo& info) {
  // The order of the tests matters: crcMatches is false in the first two cases as well, and each
  // has its own explanation. The computed value is shown only when all covered bytes were there to
  // compute it from.
  if (info.header.checksumFlag == 0) return "not stored (checksum flag 0)";
  if (!info.coveredComplete) return "MISMATCH (the file ends inside the covered range)";
  return crcMatches(info) ? "matches" : "MISMATCH (computed " + hex32(info.computedCrc) + ")";
}

// Wording only. The caller prints the number next to it, so an unknown type can still be
// identified.
std::string certificateKind(uint16_t type) {
  switch (type) {
    case 1: return "X.509";
    case kCertificateTypePkcsSignedData: return "PKCS#7 SignedData (Authenticode)";
    default: return "unknown kind";
  }
}

std::string hex16(uint16_t v) {
  // "0x", four digits and the terminator take seven of the eight bytes.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(v));
  return buffer;
}

std::string signatureText(const MediaInfo& info) {
  const SignatureInfo& s = info.signature;
  if (!s.present) return "signature: none\n";
  std::string out = "signature: certificate table of " + std::to_string(s.directory.tableSize) + " bytes at offset " +
                    std::to_string(s.directory.tableOffset);
  // Stops before the distance and the entry list. A table that begins inside the payload has no
  // distance after it, and readSignature did not read its entries.
  if (!s.problem.empty()) return out + ": PROBLEM: the table " + s.problem + "\n";
  // A payload ending at 1203 with the table at 1208 reports 5 bytes, the padding between them.
  out += " (" + std::to_string(s.directory.tableOffset - info.payloadEnd) + " bytes after the payload end), " +
         std::to_string(s.entries.size()) + (s.entries.size() == 1 ? " certificate" : " certificates") +
         "; not checked here (osslsigncode verify checks it)\n";
  for (const CertificateEntry& e : s.entries)
    out += "  at " + std::to_string(e.offset) + ": " + std::to_string(e.length) + " bytes, revision " +
           hex16(e.revision) + ", type " + std::to_string(e.type) + " " + certificateKind(e.type) + "\n";
  return out;
}

// Which stub the media file was built on: the payload format is the same for
// both, the runtimes each can use are not.
int stubBitness(uint16_t machine) { return machineBitness(machine); }

std::string stubText(uint16_t machine) {
  switch (stubBitness(machine)) {
    case 32: return "32-bit (x86)";
    case 64: return "64-bit (x86-64)";
    default: return "neither launcher stub (machine type " + hex16(machine) + ")";
  }
}

// Key 121 as the launcher reads it (the later of two values), or null.
const std::string* classPathText(const MediaInfo& info) {
  // Points into info's table, so the result is good only as long as info is alive and its table
  // unchanged.
  const std::string* found = nullptr;
  // Runs to the end instead of stopping at the first match, which makes the later value win. The
  // binding must stay a reference: with a copy, the address taken below would not outlive the loop
  // step.
  for (const auto& [key, value] : info.table.narrow)
    if (key == keyNumber(ConfigKey::ClassPath)) found = &value;
  return found;
}

}  // namespace

std::string formatMediaText(const std::string& path, const MediaInfo& info, int codePage) {
  std::string out;
  // Adds the line end itself; signatureText and stubResourceText bring their own and are appended
  // to out directly.
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  auto narrow = [codePage](const std::string& bytes) { return quoteText(decodeFromCodePage(bytes, codePage)); };
  auto wide = [](const std::u16string& text) { return quoteText(utf16ToUtf8(text)); };

  line("file: " + path + " (" + std::to_string(info.fileSize) + " bytes)");
  line("stub: " + stubText(info.machine));
  line("payload start: " + std::to_string(info.layout.payloadStart));
  line("header: magic " + hex32(info.header.magic) + ", checksum flag " + std::to_string(info.header.checksumFlag) +
       ", crc " + hex32(info.header.crc) + ", covered length " + std::to_string(info.header.coveredLength));
  line("crc: " + crcVerdict(info));
  line("narrow keys: " + std::to_string(info.table.narrow.size()));
  // Prints the entries one by one in table order, so a key that occurs twice shows up twice,
  // unlike in the JSON form.
  for (const auto& [key, value] : info.table.narrow) line("  " + std::to_string(key) + " = " + narrow(value));
  // Key 121 has already been listed raw above; here it is split into entries, one compact JSON
  // object per line. Decoding comes first because classPathObjects gets UTF-8 text.
  if (const std::string* cp = classPathText(info)) {
    ordered_json entries = classPathObjects(decodeFromCodePage(*cp, codePage));
    line("class path entries: " + std::to_string(entries.size()));
    for (const ordered_json& e : entries) line("  " + e.dump());
  }
  line("wide keys: " + std::to_string(info.table.wide.size()));
  for (const auto& [key, value] : info.table.wide) line("  " + std::to_string(key) + " = " + wide(builderText(value)));
  line("language sections: " + std::to_string(info.table.sections.size()));
  for (const LanguageSection& s : info.table.sections) {
    line("  prefix " + narrow(s.prefix) + ": " + std::to_string(s.entries.size()) + " entries");
    for (const auto& [key, value] : s.entries) line("    " + std::to_string(key) + " = " + wide(builderText(value)));
  }
  line("files offset: " + std::to_string(info.filesOffset));
  line("included files: " + std::to_string(info.files.size()));
  for (const IncludedFileInfo& f : info.files)
    line("  " + narrow(f.name) + ": size " + std::to_string(f.size) + ", content at " +
         std::to_string(f.contentOffset));
  line("unextracted offset: " + std::to_string(info.unextractedOffset));
  // What the payload holds after the last included file: an end of 5000 and an unextracted offset
  // of 4200 give 800. It cannot be negative after readMediaFile, which rejects files that run past
  // the payload end.
  line("java data length: " + std::to_string(info.payloadEnd - info.unextractedOffset));
  line("payload end: " + std::to_string(info.payloadEnd));
  out += signatureText(info);
  out += stubResourceText(info.resources);
  return out;
}

std::string formatMediaJson(const std::string& path, const MediaInfo& info, int codePage) {
  auto narrow = [codePage](const std::string& bytes) { return decodeFromCodePage(bytes, codePage); };
  // ordered_json keeps members in the order they are first assigned, so the order of the
  // statements below is the order of the output.
  ordered_json j;
  j["file"] = path;
  j["file_size"] = info.fileSize;
  // A bitness of 0 stands for a machine type that is neither stub's, and becomes null rather than
  // a number.
  j["stub_bitness"] = stubBitness(info.machine) != 0 ? ordered_json(stubBitness(info.machine)) : ordered_json(nullptr);
  j["payload_start"] = info.layout.payloadStart;
  // nlohmann turns a braced list of name and value pairs into an object; the arrays of files and
  // certificates below are filled the same way.
  j["header"] = {{"magic", info.header.magic},
                 {"checksum_flag", info.header.checksumFlag},
                 {"crc", info.header.crc},
                 {"covered_length", info.header.coveredLength}};
  j["covered_complete"] = info.coveredComplete;
  j["computed_crc"] = info.computedCrc;
  // Three states: null when no checksum is stored, otherwise true or false. A plain false would
  // look like damage in a file that never had a checksum.
  j["crc_matches"] = info.header.checksumFlag != 0 ? ordered_json(crcMatches(info)) : ordered_json(nullptr);
  j["code_page"] = codePage;
  // Created as objects so that an empty table gives {} and not null. Keys become strings, and when
  // one occurs twice the later value replaces the earlier.
  ordered_json narrowKeys = ordered_json::object(), wideKeys = ordered_json::object();
  for (const auto& [key, value] : info.table.narrow) narrowKeys[std::to_string(key)] = narrow(value);
  for (const auto& [key, value] : info.table.wide) wideKeys[std::to_string(key)] = utf16ToUtf8(builderText(value));
  j["narrow"] = narrowKeys;
  // Key 121 in the configuration's object form.
  if (const std::string* cp = classPathText(info)) j["class_path"] = classPathObjects(narrow(*cp));
  j["wide"] = wideKeys;
  // An array rather than an object named by prefix, so the order of the sections and any repeated
  // prefix survive.
  ordered_json sections = ordered_json::array();
  for (const LanguageSection& s : info.table.sections) {
    ordered_json texts = ordered_json::object();
    for (const auto& [key, value] : s.entries) texts[std::to_string(key)] = utf16ToUtf8(builderText(value));
    sections.push_back({{"prefix", narrow(s.prefix)}, {"texts", texts}});
  }
  j["languages"] = sections;
  j["files_offset"] = info.filesOffset;
  ordered_json files = ordered_json::array();
  for (const IncludedFileInfo& f : info.files)
    files.push_back({{"name", narrow(f.name)}, {"size", f.size}, {"offset", f.contentOffset}});
  j["files"] = files;
  j["unextracted_offset"] = info.unextractedOffset;
  j["java_data_length"] = info.payloadEnd - info.unextractedOffset;
  j["payload_end"] = info.payloadEnd;
  // Null means that the certificate directory names no table. A table with a problem still gives
  // an object, with the reason in "problem", which is null when there is none.
  if (info.signature.present) {
    const SignatureInfo& s = info.signature;
    ordered_json entries = ordered_json::array();
    for (const CertificateEntry& e : s.entries)
      entries.push_back({{"offset", e.offset}, {"length", e.length}, {"revision", e.revision}, {"type", e.type}});
    j["signature"] = {{"directory_offset", s.directory.entryOffset},
                      {"table_offset", s.directory.tableOffset},
                      {"table_size", s.directory.tableSize},
                      {"certificates", entries},
                      {"problem", s.problem.empty() ? ordered_json(nullptr) : ordered_json(s.problem)}};
  } else {
    j["signature"] = nullptr;
  }
  j["resources"] = stubResourceJson(info.resources);
  // The replace handler puts U+FFFD in place of invalid UTF-8, for instance in the path, where the
  // default handler would throw.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
