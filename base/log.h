// Diagnostic log: one printf-formatted line per event, the file opened and
// closed for every line under one process-wide lock. The file is deleted at
// exit unless logging was asked for or an error message has named it.
#pragma once

void logInfo(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Same, with "ERROR: " before the text.
void logError(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
// Whether a line through logError has been asked for in this run.
bool logHasError();
// The log's path (null when none was chosen); from now on the file is kept.
const char* logFilePath();
// Deletes the log unless it is kept. For exits that bypass the C runtime's
// exit handlers (ExitProcess); harmless when called twice.
void logRemoveUnlessKept();
