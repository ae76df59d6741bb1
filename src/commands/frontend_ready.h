#pragma once
// Whether the page has reported itself mounted (notify_frontend_ready): false
// from the start of the process until the first report, true from then on.
// The front-end watchdog and the close handler of the main window read it
// from their own threads.

namespace vantrel::commands {

bool frontend_mounted();
// Sets the flag; a later call leaves it set.
void mark_frontend_mounted();

}  // namespace vantrel::commands
