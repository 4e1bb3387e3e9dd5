// The install-started flags under HKCU\SOFTWARE\corvane\rundle\: "InstallStarted"
// and the per-process "InstallStarted_<pid>".
#pragma once

void setInstallStarted(bool set, bool perProcess, bool global);
// The per-process or the global value; 0 when missing.
unsigned long readInstallStarted(bool perProcess);
