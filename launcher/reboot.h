// Restarts Windows after five seconds; gives up silently without the privilege.
#pragma once

void rebootWindows();
