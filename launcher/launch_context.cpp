/*
 * Defines the one state object the launcher shares, with its header's defaults.
 */
#include "launcher/launch_context.h"

LaunchContext gLaunch;
