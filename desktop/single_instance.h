// One running instance per media file, recognised by a named semaphore whose
// name comes from the executable's lower-cased full path; the running
// instance's process id is kept under HKCU "SOFTWARE\corvane\rundle\pids\".
#pragma once
#include "desktop/instance_name.h"

// Returns in the first instance (also when the semaphore cannot be created);
// in a second one activates the first's windows and ends the process with
// exit code 0.
void singleInstanceCheck();
// The semaphore's full name; empty until singleInstanceCheck has built it.
const std::string& builtSemaphoreName();
// Stores this process's id as the value named by the instance path; failures ignored.
void registerInstancePid();
// The stored id of the instance registered for this path; 0 when missing.
unsigned long readInstancePid();
