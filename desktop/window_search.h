// Top-level window operations keyed by process id.
#pragma once

void activateProcessWindows(unsigned long processId, bool restore);
int countProcessWindows(unsigned long processId);
void findConsoleWindow();
