// The launcher's end of the JVM start, natively against Debian's OpenJDK: one
// JVM made with the given options, the optional first-run question, the
// launcher class's main with the given String[] and the launcher's ending
// (DestroyJavaVM, then 0; 1 when the class or main is missing or an exception
// escaped). The Java side and the application run for real; whatever ends
// the process inside Java (System.exit) gives its own exit code.
//
//   javaside_run [--family=F] [--first-run] [--log=FILE] [JVM option...] -- [parameter...]
//
// Parameters are UTF-8 and reach main as UTF-16. Log lines (the launcher's
// texts) go to FILE, or to standard error prefixed with "launcher: ".
#include "jvmlaunch/java_call.h"
#include "tools/mediabuild/text_encoding.h"

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* gLog = stderr;
const char* gPrefix = "launcher: ";

void logLine(const std::string& line) {
  std::fprintf(gLog, "%s%s\n", gPrefix, line.c_str());
  std::fflush(gLog);
}

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
    } else {
      c = length == 1 ? b : b & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += length;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// What the launcher does after main: destroy the JVM, which waits for the
// last non-daemon thread, and end with 0.
[[noreturn]] void endAfterMain(JavaVM* vm) {
  logLine("dest JVM");
  vm->DestroyJavaVM();
  logLine("launch done");
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string family = "e";
  bool firstRun = false;
  std::vector<std::string> options;
  std::vector<std::u16string> parameters;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (startsWith(argv[i], "--family=")) {
      family = argv[i] + 9;
    } else if (std::strcmp(argv[i], "--first-run") == 0) {
      firstRun = true;
    } else if (startsWith(argv[i], "--log=")) {
      gLog = std::fopen(argv[i] + 6, "a");
      gPrefix = "";
      if (gLog == nullptr) {
        std::perror(argv[i] + 6);
        return 2;
      }
    } else {
      options.push_back(argv[i]);
    }
  }
  if (i == argc) {
    std::fputs("usage: javaside_run [--family=F] [--first-run] [--log=FILE] [JVM option...] -- [parameter...]\n",
               stderr);
    return 2;
  }
  for (++i; i < argc; ++i) parameters.push_back(utf16(argv[i]));

  JvmInitArguments init;
  fillInitArguments(init, options);
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  logLine("Creating JVM");
  if (!createJavaVm(JNI_CreateJavaVM, init, &vm, &env)) {
    logLine("ERROR: could not initialize JVM");
    return 1;
  }
  logLine("JVM created");
  if (firstRun) {
    FirstRunAnswer answer = callFirstRun(env);
    if (answer == FirstRunAnswer::ClassMissing || answer == FirstRunAnswer::MethodMissing) {
      logLine(answer == FirstRunAnswer::ClassMissing ? "ERROR: internal error 14" : "ERROR: internal error 15");
      return 1;
    }
    if (answer == FirstRunAnswer::Stop) {
      logLine("checkFirstRun stopped further execution");
      endAfterMain(vm);
    }
  }
  JavaCallLog log{logLine, [](const std::string& line) { logLine("ERROR: " + line); }, utf16ToUtf8};
  MainResult result = callMain(env, launcherClassName(family), parameters, log);
  if (result != MainResult::Returned) {
    logLine("ERROR: could not call main");
    return 1;
  }
  endAfterMain(vm);
}
