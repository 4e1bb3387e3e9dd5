// Diagnostic log: one printf-formatted line per event, under one process-wide
// lock. The file stays open for the run (others may read it meanwhile) and
// each line reaches the system before the call returns, so a crash loses
// nothing logged. The file is closed and deleted at exit unless logging was
// asked for or an error message has named it.
#pragma once
#include <string>

void logInfo(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Same, with "ERROR: " before the text.
void logError(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Whether a line through logError has been asked for in this run.
bool logHasError();
// The log's path (null when none was chosen); from now on the file is kept.
const char* logFilePath();
// The log's path and whether it stays at exit, without keeping it; false
// while no file has been chosen.
bool logFileState(std::string& path, bool& kept);
// Deletes the log unless it is kept. For exits that bypass the C runtime's
// exit handlers (ExitProcess); harmless when called twice.
void logRemoveUnlessKept();
