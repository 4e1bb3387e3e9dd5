/* The machine-dependent half of jni.h for 32-bit Windows: the JDK on this
   build machine is a Linux one, whose jni_md.h has the wrong calling
   convention and integer sizes for a Win32 JVM library. */
#ifndef LAUNCHER_JNI_MD_WIN32_H
#define LAUNCHER_JNI_MD_WIN32_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
