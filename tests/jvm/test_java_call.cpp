// java_call against Debian's real OpenJDK 17: the creation arguments as the
// JVM takes them, main of both launcher classes with a String[] of texts
// outside any ANSI code page, exceptions, missing classes and methods, and the
// first-run question. A process makes one JVM only, so the environment below
// creates it once, on the main thread, where every test runs. The JVM checks
// each JNI call (-Xcheck:jni); a test fails when it warns. The calls of main
// and of the first-run method run against the JVM's own table with the "V"
// and "A" forms of CallStaticVoidMethod and CallStaticBooleanMethod taken out,
// so only the variadic entries can reach the JVM.
#include "jvmlaunch/java_call.h"
#include "tools/mediabuild/text_encoding.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// What the JVM itself prints (not Java's System.err): -Xcheck:jni's warnings.
std::string jvmMessages;

extern "C" jint JNICALL collectJvmMessage(FILE*, const char* format, va_list arguments) {
  char text[4096];
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  jvmMessages += text;
  return length;
}

// The JVM of this process and the files its test classes read and write.
struct Jvm {
  std::unique_ptr<ScratchDir> scratch;  // private folder, removed at the end
  fs::path out;           // -Dtest.out: the record of the last call
  fs::path control;       // -Dtest.control: the word the classes obey
  fs::path firstRunDir;   // on the class path, empty until FirstRun is placed
  std::string classPath;
  std::vector<std::string> options;
  JvmInitArguments init;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
};
Jvm jvm;

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    jvm.scratch = std::make_unique<ScratchDir>();
    jvm.out = *jvm.scratch / "out.txt";
    jvm.control = *jvm.scratch / "control.txt";
    jvm.firstRunDir = *jvm.scratch / "firstrun";
    // The directory must exist when the JVM starts, or the class path drops it.
    fs::create_directory(jvm.firstRunDir);
    jvm.classPath = std::string(JVM_TEST_CLASSES) + ":" + jvm.firstRunDir.string();
    jvm.options = {"-Djava.class.path=" + jvm.classPath,
                   "-Dtest.out=" + jvm.out.string(),
                   "-Dtest.control=" + jvm.control.string(),
                   "-Dtest.order=first",
                   "-Xss512k",
                   "-Xmx64m",
                   // Refused unless unrecognised options are ignored.
                   "-Xfoo-not-an-option",
                   "-Dtest.order=second",
                   // The JVM checks every JNI call and reports misuse
                   // through the hook below.
                   "-Xcheck:jni",
                   "vfprintf"};
    fillInitArguments(jvm.init, jvm.options);
    jvm.init.records.back().extraInfo = reinterpret_cast<void*>(&collectJvmMessage);
    ASSERT_TRUE(createJavaVm(JNI_CreateJavaVM, jvm.init, &jvm.vm, &jvm.env));
  }
  void TearDown() override {
    if (jvm.vm != nullptr) jvm.vm->DestroyJavaVM();
    jvm.scratch.reset();
  }
};

// Every line in the order logged; error lines carry the log's "ERROR: ".
struct Recorder {
  std::vector<std::string> lines;
  JavaCallLog log() {
    return {[this](const std::string& line) { lines.push_back(line); },
            [this](const std::string& line) { lines.push_back("ERROR: " + line); }, utf16ToUtf8};
  }
};

void writeControl(const std::string& word) {
  writeFile(jvm.control.string(), word);
}

// What the Java side wrote: the class, the count, one "arg ..." line each.
std::vector<std::string> readRecord() {
  std::vector<std::string> lines;
  std::ifstream in(jvm.out, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> expectedRecord(const std::string& javaName, const std::vector<std::u16string>& parameters) {
  std::vector<std::string> lines{javaName, std::to_string(parameters.size())};
  for (const std::u16string& parameter : parameters) {
    std::string line = "arg";
    char unit[8];
    for (char16_t c : parameter) {
      std::snprintf(unit, sizeof unit, " %04x", static_cast<unsigned>(c));
      line += unit;
    }
    lines.push_back(line);
  }
  return lines;
}

// For its life the thread's JNI table is a copy of the JVM's in which the
// "V" and "A" forms of the static void and boolean calls are null: a call
// through them crashes the test.
class VariadicEntriesOnly {
 public:
  explicit VariadicEntriesOnly(JNIEnv* env) : env_(env), saved_(env->functions), table_(*env->functions) {
    table_.CallStaticVoidMethodV = nullptr;
    table_.CallStaticVoidMethodA = nullptr;
    table_.CallStaticBooleanMethodV = nullptr;
    table_.CallStaticBooleanMethodA = nullptr;
    env_->functions = &table_;
  }
  ~VariadicEntriesOnly() { env_->functions = saved_; }
  VariadicEntriesOnly(const VariadicEntriesOnly&) = delete;
  VariadicEntriesOnly& operator=(const VariadicEntriesOnly&) = delete;

 private:
  JNIEnv* env_;
  const JNINativeInterface_* saved_;
  JNINativeInterface_ table_;
};

FirstRunAnswer firstRun(JNIEnv* env) {
  VariadicEntriesOnly entries(env);
  return callFirstRun(env);
}

struct MainRun {
  MainResult result;
  std::vector<std::string> log;
};

MainRun runMain(const std::string& className, const std::vector<std::u16string>& parameters,
                const std::string& control = "return") {
  writeControl(control);
  fs::remove(jvm.out);
  Recorder recorder;
  MainResult result;
  {
    VariadicEntriesOnly entries(jvm.env);
    result = callMain(jvm.env, className, parameters, recorder.log());
  }
  return {result, recorder.lines};
}

std::string systemProperty(JNIEnv* env, const char* name) {
  jclass system = env->FindClass("java/lang/System");
  jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, get, env->NewStringUTF(name)));
  if (env->ExceptionCheck()) return "<exception>";
  if (value == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(value, nullptr);
  std::string text = chars;
  env->ReleaseStringUTFChars(value, chars);
  return text;
}

// How the JVM begins the description of an exception (ExceptionDescribe).
const char kDescribed[] = "Exception in thread \"main\" ";

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class JavaCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(jvm.env, nullptr) << "the JVM was not created";
    ASSERT_FALSE(jvm.env->ExceptionCheck()) << "an exception was left pending before this test";
    // A frame of its own per test, of the capacity JNI guarantees a thread.
    ASSERT_EQ(jvm.env->PushLocalFrame(16), JNI_OK);
    framed = true;
    jvmMessages.clear();
  }
  void TearDown() override {
    if (jvm.env == nullptr) return;
    for (const char* finding : {"WARNING", "FATAL"})
      EXPECT_EQ(jvmMessages.find(finding), std::string::npos) << "the JVM's checks of the JNI calls:\n" << jvmMessages;
    jvm.env->ExceptionClear();
    if (framed) jvm.env->PopLocalFrame(nullptr);
  }
  bool framed = false;
  JNIEnv* env() const { return jvm.env; }
};

TEST(InitArguments, VersionIgnoreFlagAndOptionsInTheirOrder) {
  std::vector<std::string> options{"-Da=1", "-Xmx8m", "", "-Da=2"};
  JvmInitArguments init;
  fillInitArguments(init, options);
  EXPECT_EQ(init.arguments.version, JNI_VERSION_1_2);
  EXPECT_EQ(init.arguments.ignoreUnrecognized, JNI_TRUE);
  ASSERT_EQ(init.arguments.nOptions, 4);
  for (size_t i = 0; i < options.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(init.arguments.options[i].optionString, options[i].c_str()) << "points into the caller's text";
    EXPECT_EQ(init.arguments.options[i].extraInfo, nullptr);
  }
  // Filled again with fewer options, and with none.
  std::vector<std::string> one{"-Db=1"};
  fillInitArguments(init, one);
  ASSERT_EQ(init.arguments.nOptions, 1);
  EXPECT_EQ(init.arguments.options[0].optionString, one[0].c_str());
  fillInitArguments(init, {});
  EXPECT_EQ(init.arguments.nOptions, 0);
  EXPECT_EQ(init.arguments.options, nullptr);
  EXPECT_EQ(init.arguments.version, JNI_VERSION_1_2);
}

TEST_F(JavaCall, TheJvmTookTheOptionsInOrder) {
  // Created at all although "-Xfoo-not-an-option" was among them; the later
  // of two settings of a property wins; the class path and heap limit hold.
  EXPECT_EQ(systemProperty(env(), "test.order"), "second");
  EXPECT_EQ(systemProperty(env(), "java.class.path"), jvm.classPath);
  EXPECT_EQ(systemProperty(env(), "test.control"), jvm.control.string());
  jclass runtimeClass = env()->FindClass("java/lang/Runtime");
  jobject runtime = env()->CallStaticObjectMethod(
      runtimeClass, env()->GetStaticMethodID(runtimeClass, "getRuntime", "()Ljava/lang/Runtime;"));
  ASSERT_FALSE(env()->ExceptionCheck());
  jlong maxMemory = env()->CallLongMethod(runtime, env()->GetMethodID(runtimeClass, "maxMemory", "()J"));
  ASSERT_FALSE(env()->ExceptionCheck());
  EXPECT_LE(maxMemory, jlong{64} << 20);
  EXPECT_GT(maxMemory, jlong{16} << 20);
}

TEST_F(JavaCall, MainOfEachFamilysLauncherClass) {
  struct Case {
    const char* family;
    std::string className;  // as JNI names it
    std::string javaName;   // as the class itself reports it
  } const cases[] = {
      {"i", "com/velkit/runtime/launcher/WinLauncher", "com.velkit.runtime.launcher.WinLauncher"},
      {"e", "com/rundle/runtime/WinLauncher", "com.rundle.runtime.WinLauncher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_EQ(launcherClassName(c.family), c.className);
    MainRun run = runMain(launcherClassName(c.family), {u"-q", u"x"});
    EXPECT_EQ(run.result, MainResult::Returned);
    EXPECT_EQ(readRecord(), expectedRecord(c.javaName, {u"-q", u"x"}));
    EXPECT_EQ(run.log.front(), "main class: " + c.className);
  }
}

// Parameters no ANSI code page holds, an empty one, blanks, and units that are
// no valid UTF-16 text: each arrives as exactly its units.
const std::vector<std::u16string> kParameters{
    u"caf\u00e9 \u00fcber",  // é, ü
    u"\u65e5\u672c\u8a9e",   // 日本語
    u"\U0001F600",           // outside the BMP: a surrogate pair
    u"",
    u"  two  blanks ",
    std::u16string(u"lone \xd800 high"),
    std::u16string(u"nul\0inside", 10),
};

TEST_F(JavaCall, ParametersArriveAsTheirUtf16Units) {
  const std::vector<std::u16string> none;
  for (const std::vector<std::u16string>* parameters : {&kParameters, &none}) {
    SCOPED_TRACE(parameters->size());
    MainRun run = runMain("com/rundle/runtime/WinLauncher", *parameters);
    ASSERT_EQ(run.result, MainResult::Returned);
    EXPECT_EQ(readRecord(), expectedRecord("com.rundle.runtime.WinLauncher", *parameters));
  }
  EXPECT_EQ(kParameters[2].size(), 2u);
  EXPECT_EQ(expectedRecord("", {kParameters[2]}).back(), "arg d83d de00");
}

// 300 parameters: with -Xcheck:jni the JVM warns (and the test fails) when the
// array's strings outgrow the local references a JVM guarantees.
TEST_F(JavaCall, ManyParametersInTheirOrder) {
  std::vector<std::u16string> parameters;
  for (char16_t i = 0; i < 300; ++i) parameters.push_back(u"p" + std::u16string(1, u'0' + i));
  MainRun run = runMain("com/rundle/runtime/WinLauncher", parameters);
  ASSERT_EQ(run.result, MainResult::Returned);
  EXPECT_EQ(readRecord(), expectedRecord("com.rundle.runtime.WinLauncher", parameters));
}

TEST_F(JavaCall, LogLinesInTheirOrder) {
  MainRun run = runMain("com/velkit/runtime/launcher/WinLauncher", kParameters);
  ASSERT_EQ(run.result, MainResult::Returned);
  const std::vector<std::string> expected{
      "main class: com/velkit/runtime/launcher/WinLauncher",
      "param count: 7",
      "param 0: caf\xc3\xa9 \xc3\xbc" "ber",
      "param 1: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
      "param 2: \xf0\x9f\x98\x80",
      "param 3: ",
      "param 4:   two  blanks ",
      "param 5: lone \xef\xbf\xbd high",
      std::string("param 6: nul\0inside", 19),
      "calling main",
      "main returned",
  };
  EXPECT_EQ(run.log, expected);
}

TEST_F(JavaCall, ExceptionFromMainIsDescribedAndCleared) {
  MainRun run = runMain("com/rundle/runtime/WinLauncher", {u"boom"}, "throw");
  EXPECT_EQ(run.result, MainResult::Exception);
  const std::vector<std::string> expected{"main class: com/rundle/runtime/WinLauncher", "param count: 1",
                                          "param 0: boom",   "calling main",
                                          "main returned",   "ERROR: an exception occured"};
  EXPECT_EQ(run.log, expected);
  EXPECT_EQ(readRecord(), expectedRecord("com.rundle.runtime.WinLauncher", {u"boom"})) << "main ran";
  EXPECT_FALSE(env()->ExceptionCheck());
  EXPECT_EQ(occurrences(jvmMessages, kDescribed), 1u) << "described, not just cleared";
  // The JVM goes on: the next main returns.
  MainRun next = runMain("com/rundle/runtime/WinLauncher", {u"again"});
  EXPECT_EQ(next.result, MainResult::Returned);
  EXPECT_EQ(readRecord(), expectedRecord("com.rundle.runtime.WinLauncher", {u"again"}));
}

TEST_F(JavaCall, MissingClassOrUnsuitableMain) {
  struct Case {
    std::string className;
    MainResult result;
    const char* error;
  } const cases[] = {
      {"com/example/NoSuchLauncher", MainResult::ClassMissing, "ERROR: could not find main class"},
      {"jvmtest/NoMain", MainResult::MethodMissing, "ERROR: could not find main method"},
      {"jvmtest/MainTakesString", MainResult::MethodMissing, "ERROR: could not find main method"},
      {"jvmtest/MainReturnsInt", MainResult::MethodMissing, "ERROR: could not find main method"},
      {"jvmtest/InstanceMain", MainResult::MethodMissing, "ERROR: could not find main method"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    MainRun run = runMain(c.className, {u"x"});
    EXPECT_EQ(run.result, c.result);
    const std::vector<std::string> expected{"main class: " + c.className, c.error};
    EXPECT_EQ(run.log, expected);
    EXPECT_FALSE(fs::exists(jvm.out)) << "no main ran";
    // The launch ends here; the look-up's error is the caller's to drop.
    env()->ExceptionClear();
  }
}

TEST_F(JavaCall, FirstRunAnswers) {
  const fs::path placed = jvm.firstRunDir / "com/velkit/runtime/launcher/FirstRun.class";
  if (!fs::exists(placed)) {
    writeControl("true");
    EXPECT_EQ(firstRun(env()), FirstRunAnswer::ClassMissing);
    env()->ExceptionClear();
    fs::copy(JVM_TEST_FIRSTRUN_CLASSES, jvm.firstRunDir, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(placed));
  }
  struct Case {
    const char* control;
    FirstRunAnswer answer;
  } const cases[] = {
      {"true", FirstRunAnswer::Go},
      {"false", FirstRunAnswer::Stop},
      {"throw", FirstRunAnswer::Stop},
      {"true", FirstRunAnswer::Go},  // after the exception, cleared
      {"throw", FirstRunAnswer::Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    writeControl(c.control);
    size_t described = occurrences(jvmMessages, kDescribed);
    EXPECT_EQ(firstRun(env()), c.answer);
    EXPECT_FALSE(env()->ExceptionCheck());
    EXPECT_EQ(occurrences(jvmMessages, kDescribed) - described, c.control == std::string("throw") ? 1u : 0u);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
  return RUN_ALL_TESTS();
}
