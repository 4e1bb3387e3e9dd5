/*
 * Defines the one launcher state object that the whole process shares.
 */
#include "base/launch_context.h"

LaunchContext gLaunch;
