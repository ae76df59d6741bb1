/*
 * Tells the user that a transcription has ended, and holds a mutex-guarded slot that is emptied as
 * it is read.
 */
#include "desktop/native_notices.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/console.h"

namespace vantrel::desktop {
namespace {

std::mutex upcoming_click_mutex;
std::optional<std::string> upcoming_click;

}  // namespace

std::string transcription_complete_body(std::string_view title) {
    return fmt::format("\"{}\" est prêt — Cliquez pour voir le résultat", title);
}

void notify_transcription_complete(std::string_view title, bool main_window_in_front, platform::Notifier* notifier) {
    if (main_window_in_front) {
        app::print_out(fmt::format("[NOTIF] Transcription terminée (in-app uniquement, app au 1er plan): {}", title));
        return;
    }
    // A null notifier skips only the notification; the console line below is still printed.
    if (notifier) notifier->notify("Transcription terminée", transcription_complete_body(title));
    app::print_out(fmt::format("[NOTIF] Transcription terminée: {}", title));
}

std::optional<std::string> consume_pending_upcoming_click() {
    std::lock_guard lock(upcoming_click_mutex);
    // Reading and clearing happen under one lock, so two callers cannot both take the same click.
    return std::exchange(upcoming_click, std::nullopt);
}

}  // namespace vantrel::desktop
