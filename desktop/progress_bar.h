// The preparation dialog's progress bar (control 1001) and its phases: the one
// place that knows the control and the ranges. Every call does nothing without
// a dialog. The bar spans 0 to 400: 0-100 the integrity check, 100-200
// unpacking a runtime archive, 200-300 restoring its packed jars, and from the
// phase reached up to 390 while the JVM starts.
#pragma once

#include "resources/resource_ids.h"

struct HWND__;

constexpr int kProgressControl = CTL_PROGRESS;
constexpr int kProgressCheckEnd = 100;
constexpr int kProgressUnpackEnd = 200;
constexpr int kProgressRestoreEnd = 300;
constexpr int kProgressLaunchEnd = 390;
constexpr int kProgressRangeEnd = 400;

// Start of the launch sequence: position 1, then the range 0 to 400.
void progressBegin(HWND__* dialog);
// No integrity check: the later phases share the bar, range 100 to 400 at 101.
void progressSkipCheck(HWND__* dialog);
void progressSetPosition(HWND__* dialog, int position);
