// The internal error codes: the "{0}" of key 1009's message, which tells
// whoever reads a user's report which step gave up. Users see and quote the
// numbers, so they never change.
#pragma once

namespace internal_error {

constexpr char kNoTempDir[] = "7";               // ten attempts at a run directory failed (media/temp_files)
constexpr char kFileNotCreated[] = "11";         // an included file cannot be created (media/extraction)
constexpr char kFirstRunClassMissing[] = "14";   // the Java side has no first-run class (jvmlaunch/jvm_start)
constexpr char kFirstRunMethodMissing[] = "15";  // the first-run class has no firstRun method (jvmlaunch/jvm_start)
constexpr char kUnpackToolFailed[] = "20";       // unpack200 cannot be started (jvmlocate/pack200)
constexpr char kCheckReadFailed[] = "34";        // the checksummed range cannot be read (media/integrity)
constexpr char kClassPathTooLong[] = "40";       // the class path option exceeds its limit (jvmlaunch/class_path)

}  // namespace internal_error
