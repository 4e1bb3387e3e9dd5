// The install-started flags under HKCU\SOFTWARE\corvane\rundle\: "InstallStarted"
// and the per-process "InstallStarted_<pid>".
#pragma once

// Which of the two values a call touches.
enum class InstallMarks { PerProcess, Global, Both };

void markInstallStarted(InstallMarks marks);
void clearInstallStarted(InstallMarks marks);
// The per-process or the global value (Both reads the per-process one); 0 when missing.
unsigned long readInstallStarted(InstallMarks which);
