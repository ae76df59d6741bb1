/*
 * Waits out a delay on a supervised thread, then asks the `mounted` callback once and reports to
 * the console and the log when it answers false.
 */
#include "desktop/frontend_watchdog.h"

#include "app/console.h"
#include "app/logging.h"

namespace vantrel::desktop {

void watch_frontend_mounted(std::stop_token stop, std::chrono::milliseconds delay,
                            const std::function<bool()>& mounted) {
    // False means a stop cut the wait short; returning here keeps `mounted` from being called
    // during shutdown.
    if (!app::sleep_for(stop, delay)) return;
    if (mounted()) return;
    app::print_err(
        "[WATCHDOG] frontend non monté après 10 s — OOM/page blanche probable. Fermeture : croix (native), "
        "Ctrl+Shift+Q, ou tray → Quitter Vantrel.");
    app::write_log_line("error", "[WATCHDOG] frontend non monté après 10 s (OOM/page blanche probable)");
}

app::SupervisedThread start_frontend_watchdog(std::function<bool()> mounted, std::chrono::milliseconds delay) {
    // The closure owns `mounted`, so the reference passed on below stays valid while the thread
    // runs.
    return app::SupervisedThread("frontend-watch", [mounted = std::move(mounted), delay](std::stop_token stop) {
        watch_frontend_mounted(stop, delay, mounted);
    });
}

}  // namespace vantrel::desktop
