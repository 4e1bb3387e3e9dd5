/*
 * Holds the built-in English texts of the launcher's message boxes and dialogs, and judges which
 * placeholders a text may carry. addDefaultTexts fills the gaps of a configuration from the table,
 * so it has to run after the user's own texts are in the maps. foreignPlaceholders checks a text
 * against a table row, which findDefaultText looks up by key number and width; for wide texts it
 * splits out the printf conversions and counts them against what the row's kind takes.
 * placeholderSummary puts the same rules into words. The table is constant, and the functions keep
 * no other state.
 */
#include "tools/mediabuild/default_texts.h"

#include "tools/mediabuild/code_page.h"

namespace {

using P = TextPlaceholders;

// Lengths matter: the preparation dialog's message has room for three lines of
// about 45 characters, the locate-or-download message for five (with the
// version bounds after it), a button for about 12 characters.
const std::vector<DefaultText> kTexts = {
    {ConfigKey::ErrorCaption, "error_caption", false, P::None, "caption of every narrow error box (keys 1005 to 1019)",
     "Error"},
    {ConfigKey::ErrorJvmStart, "error_jvm_start", false, P::None,
     "the JVM cannot be created, its library fails to load, or an exception escapes from main",
     "The Java runtime could not be started."},
    {ConfigKey::ErrorClassPath, "error_classpath", false, P::Argument,
     "a required class path entry is missing or empty",
     "A file or folder that the application needs was not found: {0}"},
    {ConfigKey::ErrorEnvironmentVariable, "error_env_var", false, P::Argument,
     "a required class path entry names an environment variable that is not defined",
     "The environment variable {0} is not defined, but the application needs it."},
    {ConfigKey::ErrorInternal, "error_internal", false, P::Argument,
     "an internal failure (payload read, temporary folder, unpack process, class path too long)",
     "Internal error {0}."},
    {ConfigKey::ErrorMainClass, "error_main_class", false, P::None, "the Java side's launcher class cannot be loaded",
     "The application's launcher class could not be loaded."},
    {ConfigKey::ErrorMainMethod, "error_main_method", false, P::None,
     "the launcher class has no main method",
     "The application's launcher class has no main method."},
    {ConfigKey::ErrorNoTempDirectory, "error_no_temp", false, P::None, "no writable temporary folder can be found",
     "No writable temporary folder was found. Check the TMP variable and your rights on its folder."},
    {ConfigKey::ErrorNoJvm, "error_no_jvm", false, P::Argument,
     "no usable Java runtime is found (quiet mode, or a located one is refused)",
     "No suitable {0}-bit Java runtime was found."},
    {ConfigKey::ErrorEnvironmentJvm, "error_env_jvm", false, P::Argument,
     "the runtime named by an environment variable does not work",
     "The Java runtime named by the environment variable {0} does not work."},
    {ConfigKey::ErrorDamagedJvm, "error_damaged_jvm", false, P::Argument,
     "the runtime found at a location is damaged",
     "The Java runtime at {0} is damaged."},

    {ConfigKey::TextDownloadStatus, "download_status", true, P::None,
     "the preparation dialog's message while a runtime is downloaded",
     "Downloading the Java runtime..."},
    {ConfigKey::TextDownloadInitFailed, "download_init_failed", true, P::None,
     "the system's download functions cannot be loaded (fatal)",
     "The Java runtime cannot be downloaded: the system's Internet functions are missing."},
    {ConfigKey::TextDownloadFailed, "download_failed", true, P::None,
     "the download fails, ends early or does not match its SHA-256 (fatal)",
     "The Java runtime could not be downloaded. Check the Internet connection and try again."},
    {ConfigKey::TextLocateTitle, "locate_title", true, P::None, "title of the open-file dialog of Locate",
     "Locate java.exe"},
    {ConfigKey::TextLocateOrDownload, "locate_or_download", true, P::Bitness,
     "the locate-or-download dialog's message when a download is offered",
     "No suitable %S-bit Java runtime was found on this computer. Download one, or locate an installed java.exe."},
    {ConfigKey::TextLocateOnly, "locate_only", true, P::Bitness,
     "the locate-or-download dialog's message without a download",
     "No suitable %S-bit Java runtime was found on this computer. Please locate an installed java.exe."},
    {ConfigKey::TextPreparing, "preparing", true, P::None, "the preparation dialog's message",
     "Preparing to start, please wait..."},
    {ConfigKey::TextDownloadProgress, "download_progress", true, P::Progress,
     "the status line of a download, every half second",
     "%.1f of %.1f MB (%.0f%%), %.0f kB/s"},
    {ConfigKey::TextConnecting, "connecting", true, P::None, "the status line while the download connects",
     "Connecting..."},
    {ConfigKey::TextDownloadButton, "download_button", true, P::None, "the Download button", "&Download"},
    {ConfigKey::TextLocateButton, "locate_button", true, P::None, "the Locate button", "&Locate..."},
    {ConfigKey::TextCancelButton, "cancel_button", true, P::None,
     "the Cancel button of the preparation and locate-or-download dialogs", "Cancel"},
    {ConfigKey::TextCaption, "caption", true, P::None,
     "caption of both dialogs and of every wide message box", "Setup"},
    {ConfigKey::TextJavaTimeout, "java_timeout", true, P::None,
     "the application shows no window within about four minutes (fatal)",
     "The application did not open its window in time."},
    {ConfigKey::TextPreviousRun, "previous_run", true, P::None,
     "at start-up, when the previous run never showed its window (Yes: choose the runtime by hand)",
     "The previous start of this program did not open its window. Do you want to choose the Java runtime "
     "yourself this time?"},
    {ConfigKey::TextCorrupted, "corrupted", true, P::None,
     "the media file fails its checksum or cannot be read while extracting (fatal)",
     "This file is damaged. If you downloaded it, please download it again."},
    {ConfigKey::TextDiskFull, "disk_full", true, P::None, "an included file cannot be written (fatal)",
     "There is not enough disk space to unpack the program's files."},
    {ConfigKey::TextMinVersionLabel, "min_version_label", true, P::None,
     "in the locate-or-download message, before min_version", "minimum"},
    {ConfigKey::TextMaxVersionLabel, "max_version_label", true, P::None,
     "in the locate-or-download message, before max_version", "maximum"},
};

bool isConversionLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// printf-style conversions of `text` as written, "%%" left out: "%S", "%.2f", "%-5d".
std::vector<std::u16string> conversions(const std::u16string& text) {
  // Traced on "%.1f of %.1f MB (%.0f%%), %.0f kB/s": found are "%.1f", "%.1f", "%.0f" and "%.0f",
  // while the "%%" is skipped.
  std::vector<std::u16string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      // Steps over the second sign as well, or "%%d" would be read as a "%" followed by the
      // conversion "%d".
      ++i;
      continue;
    }
    size_t j = i + 1;
    // Takes flags, width and precision in any order and number. A blank ends the run, so "100%
    // sure" yields nothing, while "100%sure" yields "%s".
    while (j < text.size() && (text[j] == u'.' || text[j] == u'-' || text[j] == u'+' || text[j] == u'#' ||
                               (text[j] >= u'0' && text[j] <= u'9')))
      ++j;
    // "%l" or "%h" sizes are taken with their conversion letter.
    while (j < text.size() && (text[j] == u'l' || text[j] == u'h') && j + 1 < text.size() &&
           isConversionLetter(text[j + 1]))
      ++j;
    // A size letter with no letter after it stays the conversion itself: "%l" at the end of a text
    // is reported as "%l". A sign with nothing usable behind it is dropped, and the scan goes on
    // at the next character.
    if (j < text.size() && isConversionLetter(text[j])) {
      found.push_back(text.substr(i, j - i + 1));
      i = j;
    }
  }
  return found;
}

// Stricter than printf: "%.1f" passes, but a width, a flag, a size letter or a two-digit precision
// does not, as in "%5.1f", "%lf" or "%.10f".
bool isFixedConversion(const std::u16string& c) {
  // "%f" or "%.Nf" with N of 0 to 9: what the progress line fills in.
  return c == u"%f" || (c.size() == 4 && c[1] == u'.' && c[2] >= u'0' && c[2] <= u'9' && c[3] == u'f');
}

// For messages. What conversions() returns holds only ASCII, so "?" would stand in only for text
// from elsewhere.
std::string ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// The table is built during static initialization, so static initializers in other source files
// must not rely on it being filled.
const std::vector<DefaultText>& defaultTexts() { return kTexts; }

// Null when the table has no row for the key in that width. The width is part of the match because
// narrow and wide texts are kept in separate maps under their own keys. The pointer goes into the
// constant table and stays valid.
const DefaultText* findDefaultText(int32_t key, bool wide) {
  for (const DefaultText& t : kTexts)
    if (keyNumber(t.key) == key && t.wide == wide) return &t;
  return nullptr;
}

std::string placeholderSummary(const DefaultText& text) {
  switch (text.placeholders) {
    case P::None:
      return "none";
    case P::Argument:
      // The meaning of "{0}" differs by key, so a new row of kind Argument needs its own case
      // here; without one the summary says just "{0}".
      switch (text.key) {
        case ConfigKey::ErrorClassPath: return "{0} = the entry's file, folder or variable";
        case ConfigKey::ErrorEnvironmentVariable: return "{0} = the variable's name";
        case ConfigKey::ErrorInternal: return "{0} = the internal error code";
        case ConfigKey::ErrorNoJvm: return "{0} = the bitness, 32 or 64";
        case ConfigKey::ErrorEnvironmentJvm: return "{0} = the variable's name";
        case ConfigKey::ErrorDamagedJvm: return "{0} = the runtime's location";
        default: return "{0}";
      }
    case P::Bitness:
      return "%S = the bitness, 32 or 64; the version bounds follow";
    case P::Progress:
      return "four numbers in order: MB received, MB in all, percent, kB/s (%f or %.Nf each, %% for %)";
  }
  return "none";
}

// Lists what a text contains but its row does not take; an empty result means no complaint. A
// placeholder that is left out is not reported.
std::vector<std::string> foreignPlaceholders(const DefaultText& key, const std::u16string& text) {
  std::vector<std::string> foreign;
  bool hasArgument = text.find(u"{0}") != std::u16string::npos;
  // In narrow texts only "{0}" is looked for; percent signs pass unjudged.
  if (!key.wide) {
    if (hasArgument && key.placeholders != P::Argument) foreign.push_back("{0}");
    return foreign;
  }
  // No wide text takes "{0}", whatever the kind of its row.
  if (hasArgument) foreign.push_back("{0}");
  size_t bitness = 0, numbers = 0;
  for (const std::u16string& c : conversions(text)) {
    bool fits = false;
    // The count rises only on a match: the first "%S" fits, a second one gives 2 and is reported.
    if (key.placeholders == P::Bitness && c == u"%S") fits = ++bitness == 1;
    // Four numbers fit, so with five "%f" the last is reported; three or fewer draw no complaint.
    if (key.placeholders == P::Progress && isFixedConversion(c)) fits = ++numbers <= 4;
    if (!fits) foreign.push_back(ascii(c));
  }
  return foreign;
}

// Leaves a key alone when it is present, even with an empty text, so a user can blank a text by
// setting it to "". Language sections are not touched.
void addDefaultTexts(std::map<int32_t, std::string>& narrow, std::map<int32_t, std::u16string>& wide, int codePage) {
  for (const DefaultText& t : kTexts) {
    int32_t key = keyNumber(t.key);
    if (t.wide) {
      // Widens each char to one UTF-16 unit, which is right only for ASCII; a new default with
      // other characters would need a real conversion.
      if (!wide.count(key)) wide[key] = std::u16string(t.text, t.text + std::char_traits<char>::length(t.text));
    } else if (!narrow.count(key)) {
      std::string encoded;
      // ASCII, which every code page of the narrow texts holds.
      if (!encodeToCodePage(t.text, codePage, encoded)) encoded = t.text;
      narrow[key] = encoded;
    }
  }
}
