/*
 * Turns the death of a view's web process into either a page reload or a notification. The view's
 * signal enters at on_terminated, handle_death asks deaths_ which answer applies, and both answers
 * write their line to the standard error and the log before acting.
 */
#include "shell/gtk/web_process_watch.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/console.h"
#include "app/logging.h"

namespace vantrel::shell {
namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "plantage";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "mémoire dépassée";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "arrêt demandé";
    }
    // Reached by a value the switch does not list, so the log line still has a text.
    return "raison inconnue";
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, std::string label, std::shared_ptr<platform::Notifier> notifier)
    : view_(view), label_(std::move(label)), notifier_(std::move(notifier)) {
    // The handler receives a raw pointer to this object, so it must be disconnected before the
    // object goes.
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

// Needs view_ to be still alive: the handler is looked up on it by the data pointer.
WebProcessWatch::~WebProcessWatch() { g_signal_handlers_disconnect_by_data(view_, this); }

void WebProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    // An exception must not unwind through GLib's C frames, which called this handler.
    try {
        static_cast<WebProcessWatch*>(self)->handle_death(reason);
    } catch (...) {
    }
}

void WebProcessWatch::handle_death(WebKitWebProcessTerminationReason reason) {
    // The steady clock keeps the interval between deaths right when the system time is changed.
    const auto answer = deaths_.on_death(std::chrono::steady_clock::now());
    if (answer == desktop::WebProcessDeaths::Answer::Reload) {
        const std::string line = fmt::format("[WEBVIEW] processus web de « {} » arrêté ({}) → page rechargée", label_,
                                             reason_text(reason));
        app::print_err(line);
        app::write_log_line("error", line);
        webkit_web_view_reload(view_);
        return;
    }
    const std::string line = fmt::format(
        "[WEBVIEW] processus web de « {} » arrêté ({}) une 2e fois en 30 s → pas de "
        "rechargement, notification",
        label_, reason_text(reason));
    app::print_err(line);
    app::write_log_line("error", line);
    // Without a notifier, the line written above is the sole trace.
    if (notifier_)
        notifier_->notify("Vantrel",
                          "L'interface de Vantrel s'est arrêtée à nouveau. Quittez et relancez Vantrel : "
                          "l'enregistrement en cours sera récupéré.");
}

}  // namespace vantrel::shell
