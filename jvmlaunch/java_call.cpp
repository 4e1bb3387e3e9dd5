#include "jvmlaunch/java_call.h"

#include "base/launcher_family.h"

namespace {

const char kFirstRunClass[] = "com/velkit/runtime/launcher/FirstRun";
const char kMainSignature[] = "([Ljava/lang/String;)V";

// Decimal text of a count or an index (no printf: the stub stays small).
std::string decimal(size_t number) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + number % 10));
    number /= 10;
  } while (number != 0);
  return digits;
}

// A pending exception is printed by the JVM (with its stack trace) and cleared.
bool describePendingException(JNIEnv* env) {
  if (env->ExceptionOccurred() == nullptr) return false;
  env->ExceptionDescribe();
  return true;
}

// The String[] for main, or null after an allocation failure (the JVM's
// OutOfMemoryError is then pending, or nothing is when the JVM gave none).
jobjectArray parameterArray(JNIEnv* env, const std::vector<Utf16Text>& parameters, const JavaCallLog& log) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) return nullptr;
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(parameters.size()), stringClass, nullptr);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Utf16Text& parameter = parameters[i];
    log.info("param " + decimal(i) + ": " + log.narrow(parameter));
    static_assert(sizeof(jchar) == sizeof(Utf16Unit), "jchar is a UTF-16 unit");
    jstring text = env->NewString(reinterpret_cast<const jchar*>(parameter.data()), static_cast<jsize>(parameter.size()));
    if (text == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    // The array holds the string now; one local reference per parameter would
    // outgrow the 16 that a JVM guarantees.
    env->DeleteLocalRef(text);
  }
  return array;
}

}  // namespace

void fillInitArguments(JvmInitArguments& init, const std::vector<std::string>& options) {
  init.records.assign(options.size(), JavaVMOption{});
  for (size_t i = 0; i < options.size(); ++i) {
    init.records[i].optionString = const_cast<char*>(options[i].c_str());
    init.records[i].extraInfo = nullptr;
  }
  init.arguments = JavaVMInitArgs{};
  init.arguments.version = JNI_VERSION_1_2;
  init.arguments.nOptions = static_cast<jint>(init.records.size());
  init.arguments.options = init.records.empty() ? nullptr : init.records.data();
  init.arguments.ignoreUnrecognized = JNI_TRUE;
}

bool createJavaVm(CreateJavaVMEntry entry, JvmInitArguments& init, JavaVM** vm, JNIEnv** env) {
  return entry(vm, reinterpret_cast<void**>(env), &init.arguments) == JNI_OK;
}

FirstRunAnswer callFirstRun(JNIEnv* env) {
  jclass firstRun = env->FindClass(kFirstRunClass);
  // A failed look-up ends the launch, so its pending error is left alone.
  if (firstRun == nullptr) return FirstRunAnswer::ClassMissing;
  jmethodID method = env->GetStaticMethodID(firstRun, "firstRun", "()Z");
  if (method == nullptr) return FirstRunAnswer::MethodMissing;
  // Through the table's variadic entry itself: the C++ member would call
  // CallStaticBooleanMethodV, which a JNI table need not have filled.
  jboolean goOn = env->functions->CallStaticBooleanMethod(env, firstRun, method);
  if (describePendingException(env)) return FirstRunAnswer::Stop;
  return goOn ? FirstRunAnswer::Go : FirstRunAnswer::Stop;
}

std::string launcherClassName(const std::string& family) {
  return usesVelkitClasses(family) ? "com/velkit/runtime/launcher/WinLauncher" : "com/rundle/runtime/WinLauncher";
}

MainResult callMain(JNIEnv* env, const std::string& className, const std::vector<Utf16Text>& parameters,
                    const JavaCallLog& log) {
  log.info("main class: " + className);
  jclass launcher = env->FindClass(className.c_str());
  if (launcher == nullptr) {
    log.error("could not find main class");
    return MainResult::ClassMissing;
  }
  jmethodID main = env->GetStaticMethodID(launcher, "main", kMainSignature);
  if (main == nullptr) {
    log.error("could not find main method");
    return MainResult::MethodMissing;
  }
  log.info("param count: " + decimal(parameters.size()));
  jobjectArray array = parameterArray(env, parameters, log);
  if (array == nullptr) {
    // Out of memory in the JVM: the launch stops as if main had thrown.
    log.error("an exception occured");
    describePendingException(env);
    return MainResult::Exception;
  }
  log.info("calling main");
  // The variadic entry, as for the first-run question.
  env->functions->CallStaticVoidMethod(env, launcher, main, array);
  log.info("main returned");
  if (env->ExceptionOccurred() != nullptr) {
    log.error("an exception occured");
    env->ExceptionDescribe();
    return MainResult::Exception;
  }
  return MainResult::Returned;
}
