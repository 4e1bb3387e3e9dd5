# jni.h from Debian's JDK (the build machine's), for the launcher's JNI unit and
# the test runtimes. Windows builds take the Win32 machine header of cmake/jni_win32
# in place of the JDK's Linux one.
set(JDK_HOME "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "Debian's JDK (jni.h, libjvm.so, javac)")
find_path(JNI_HEADER_DIR jni.h PATHS ${JDK_HOME}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT JNI_HEADER_DIR)
  message(FATAL_ERROR "jni.h not found under ${JDK_HOME}/include: run scripts/install-deps.sh")
endif()
add_library(jni_headers INTERFACE)
if(WIN32)
  # -idirafter: the JDK's folder must not hide MinGW's own headers.
  target_include_directories(jni_headers INTERFACE ${CMAKE_SOURCE_DIR}/cmake/jni_win32)
  target_compile_options(jni_headers INTERFACE -idirafter ${JNI_HEADER_DIR})
else()
  target_include_directories(jni_headers SYSTEM INTERFACE ${JNI_HEADER_DIR} ${JNI_HEADER_DIR}/linux)
endif()
