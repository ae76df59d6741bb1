/*
 * Passes the reading and setting of the mounted flag on to the desktop layer.
 */
#include "commands/frontend_ready.h"

#include "desktop/window_flags.h"

namespace vantrel::commands {

bool frontend_mounted() { return desktop::frontend_mounted(); }

void mark_frontend_mounted() { desktop::mark_frontend_mounted(); }

}  // namespace vantrel::commands
