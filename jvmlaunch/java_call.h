// The Java Native Interface side of the JVM start: creating the JVM from an
// option list, the first-run question and the call of the launcher class's
// main. No Windows header: text handed to Java is UTF-16 (Utf16Text), so the
// same code runs against a real JVM natively.
#pragma once
#include <jni.h>

#include <functional>
#include <string>
#include <vector>

#include "base/utf16_text.h"

// Receives one finished log line; `error` lines get "ERROR: " from the log.
struct JavaCallLog {
  std::function<void(const std::string& line)> info;
  std::function<void(const std::string& line)> error;
  // A parameter as narrow text, for its log line only.
  std::function<std::string(const Utf16Text& text)> narrow;
};

// The JNI invocation function as the runtime's library exports it.
using CreateJavaVMEntry = jint(JNICALL*)(JavaVM** vm, void** env, void* arguments);

// JavaVMInitArgs for `options` in their order: version 1.2, unrecognised
// options ignored, extraInfo null. The records point into `options`, which must
// outlive the call that uses them.
struct JvmInitArguments {
  JavaVMInitArgs arguments{};
  std::vector<JavaVMOption> records;
};
void fillInitArguments(JvmInitArguments& init, const std::vector<std::string>& options);

// Calls `entry` with the arguments; true when it returns JNI_OK (0).
bool createJavaVm(CreateJavaVMEntry entry, JvmInitArguments& init, JavaVM** vm, JNIEnv** env);

enum class FirstRunAnswer { Go, Stop, ClassMissing, MethodMissing };

// Static "firstRun" "()Z" of com/velkit/runtime/launcher/FirstRun: Go when it
// returns true, Stop when it returns false or throws (the exception described
// and cleared). Called through the table's CallStaticBooleanMethod entry.
FirstRunAnswer callFirstRun(JNIEnv* env);

enum class MainResult { Returned, ClassMissing, MethodMissing, Exception };

// The Java launcher class: "com/velkit/runtime/launcher/WinLauncher" for the
// family that begins with "i", "com/rundle/runtime/WinLauncher" otherwise.
std::string launcherClassName(const std::string& family);

// Finds `className` ("/"-separated) and its static main "([Ljava/lang/String;)V",
// builds a String[] of `parameters` (each from its UTF-16 units) and calls it
// through the table's CallStaticVoidMethod entry.
// Logs "main class: %s", "param count: %d", "param %d: %s", "calling main",
// "main returned". ClassMissing and MethodMissing log "could not find main
// class" / "could not find main method"; the caller ends the launch. An
// exception escaping from main, or an array or string that the JVM cannot
// allocate, gives Exception after "an exception occured" and ExceptionDescribe.
MainResult callMain(JNIEnv* env, const std::string& className, const std::vector<Utf16Text>& parameters,
                    const JavaCallLog& log);
