/*
 * Turns three manifest choices into XML text and reads them back out of such text. Writing
 * collects the optional windowsSettings elements first and then sets them into a fixed frame.
 * Reading is a plain text search, not an XML parse: each choice is looked up by its element name,
 * and one that is not found keeps the default from ManifestChoices. Both directions depend on the
 * same element names and value spellings, so a change to one side has to be matched on the other.
 */
#include "tools/mediabuild/manifest_text.h"

namespace {

// Settings that Windows reads from the manifest's windowsSettings: the 2005
// namespace holds dpiAware, the 2016 one dpiAwareness and longPathAware.
constexpr char kSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
constexpr char kSettings2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The text between `open` (which ends in '>') and the next '<' after it;
// empty when `open` is missing.
std::string elementText(const std::string& text, const std::string& open) {
  size_t at = text.find(open);
  if (at == std::string::npos) return "";
  // Starting again from the tag itself skips its attributes, so a caller may pass just the
  // beginning of a tag, without its '>'.
  at = text.find('>', at);
  if (at == std::string::npos) return "";
  size_t end = text.find('<', at);
  std::string value = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  // Text of nothing but whitespace has no first character to keep and counts as empty, like a
  // missing element.
  size_t first = value.find_first_not_of(" \t\r\n"), last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool knownExecutionLevel(const std::string& level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool knownDpiAwareness(const std::string& awareness) {
  return awareness == "unaware" || awareness == "system" || awareness == "per_monitor_v2";
}

std::string manifestText(const ManifestChoices& c) {
  std::string settings;
  // "unaware" matches neither branch and writes no DPI element at all.
  if (c.dpiAwareness == "system") {
    settings += std::string("      <dpiAware xmlns=\"") + kSettings2005 + "\">true</dpiAware>\n";
  } else if (c.dpiAwareness == "per_monitor_v2") {
    // dpiAware for systems before Windows 10 1607, which ignore dpiAwareness.
    settings += std::string("      <dpiAware xmlns=\"") + kSettings2005 + "\">true/pm</dpiAware>\n";
    // The value is a list in order of preference: a Windows version that does not know
    // PerMonitorV2 takes PerMonitor.
    settings += std::string("      <dpiAwareness xmlns=\"") + kSettings2016 +
                "\">PerMonitorV2, PerMonitor</dpiAwareness>\n";
  }
  if (c.longPathAware)
    settings += std::string("      <longPathAware xmlns=\"") + kSettings2016 + "\">true</longPathAware>\n";
  std::string application;
  // With default choices there are no settings, and the whole application block is left out rather
  // than written empty.
  if (!settings.empty())
    application = "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <windowsSettings>\n" + settings +
                  "    </windowsSettings>\n  </application>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <dependency>\n"
         "    <dependentAssembly>\n"
         "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\n"
         "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
         "    </dependentAssembly>\n"
         "  </dependency>\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
         "    <security>\n"
         "      <requestedPrivileges>\n"
         "        <requestedExecutionLevel level=\"" + c.executionLevel + "\" uiAccess=\"false\"/>\n"
         "      </requestedPrivileges>\n"
         "    </security>\n"
         "  </trustInfo>\n" + application +
         "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
         "    <application>\n"
         "      <!-- Windows Vista -->\n"
         "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\n"
         "      <!-- Windows 7 -->\n"
         "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\n"
         "    </application>\n"
         "  </compatibility>\n"
         "</assembly>\n";
}

ManifestChoices readManifestChoices(const std::string& text) {
  ManifestChoices c;
  size_t at = text.find("requestedExecutionLevel");
  if (at != std::string::npos) {
    // The search starts at the element name, so a level attribute earlier in the text is not
    // picked up. The 7 is the length of the search text up to and including the opening quote;
    // without a closing quote the default stays.
    size_t level = text.find("level=\"", at);
    if (level != std::string::npos) {
      size_t end = text.find('"', level + 7);
      if (end != std::string::npos) c.executionLevel = text.substr(level + 7, end - level - 7);
    }
  }
  std::string awareness = lower(elementText(text, "<dpiAwareness"));
  // The space after the name keeps this from matching dpiAwareness, which begins with the same
  // letters. The next line covers the element written without attributes.
  std::string aware = lower(elementText(text, "<dpiAware "));
  if (aware.empty()) aware = lower(elementText(text, "<dpiAware>"));
  // dpiAwareness is judged before dpiAware, and the V2 prefix before the shorter one that it
  // contains. The text manifestText writes for per_monitor_v2 becomes "permonitorv2, permonitor"
  // and is recognised here; its companion value "true/pm" alone would give per_monitor.
  if (awareness.rfind("permonitorv2", 0) == 0) c.dpiAwareness = "per_monitor_v2";
  else if (awareness.rfind("permonitor", 0) == 0) c.dpiAwareness = "per_monitor";
  else if (awareness.rfind("system", 0) == 0) c.dpiAwareness = "system";
  else if (aware == "true" || aware == "system") c.dpiAwareness = "system";
  else if (aware == "true/pm" || aware == "per monitor") c.dpiAwareness = "per_monitor";
  c.longPathAware = lower(elementText(text, "<longPathAware")) == "true";
  return c;
}
