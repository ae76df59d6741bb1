#pragma once
// Work handed to the GTK thread from any thread.

#include <functional>

#include <glib.h>

namespace vantrel::shell {

// Runs `job` on the GTK thread, after what was queued before it (at once
// when called there with no loop running). What it throws goes no further.
inline void on_gtk_thread(std::function<void()> job) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vantrel::shell
