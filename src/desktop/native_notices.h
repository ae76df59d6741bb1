#pragma once
// Small native services around the page: the notice that a transcription is
// ready, kept away while the user is looking at the main window, and the slot
// from which the page collects a pending click on an upcoming meeting.

#include <optional>
#include <string>
#include <string_view>

#include "platform/notifications.h"

namespace vantrel::desktop {

// The notice's body for a recording's title: the title between plain double
// quotes, then " est prêt — Cliquez pour voir le résultat".
std::string transcription_complete_body(std::string_view title);

// With the main window in front only a printed line (the page tells the
// user itself); otherwise a native notification "Transcription terminée"
// through `notifier` (none: dropped), which never waits.
void notify_transcription_complete(std::string_view title, bool main_window_in_front, platform::Notifier* notifier);

// Takes the pending upcoming-meeting click out of its slot. Nothing in the
// program fills the slot, so the answer is none.
std::optional<std::string> consume_pending_upcoming_click();

}  // namespace vantrel::desktop
