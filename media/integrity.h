// Checks the payload against the CRC-32 in its header before anything is extracted.
#pragma once
#include <windows.h>

// Returns when the payload is intact or the check is skipped; otherwise the
// corrupted-file message (key 20016) is shown and the process ends with 1.
void verifyPayload(HWND dialog);
