/*
 * Passes the desktop layer's window requests on to the main window and lets other threads ask
 * whether it is in front. The constructor publishes the object in `current` and the destructor
 * withdraws it; a question from another thread travels to the GTK thread's main loop, and its
 * answer comes back through a promise.
 */
#include "shell/gtk/gtk_main_window.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace vantrel::shell {
namespace {

std::atomic<GtkMainWindow*> current{nullptr};
std::thread::id gtk_thread;

constexpr auto kAnswerWait = std::chrono::seconds(1);

}  // namespace

GtkMainWindow::GtkMainWindow(desktop::MainWindow& main_window, desktop::WindowOperations& windows,
                             std::function<void(int)> quit_process)
    : main_window_(main_window), windows_(windows), quit_process_(std::move(quit_process)) {
    // Stored before `current`, so a thread that finds the window there also sees the right thread
    // id.
    gtk_thread = std::this_thread::get_id();
    current.store(this);
}

GtkMainWindow::~GtkMainWindow() { current.store(nullptr); }

void GtkMainWindow::show_main_window() { main_window_.show_main_window(); }

void GtkMainWindow::minimize_to_tray() { main_window_.minimize_to_tray(); }

void GtkMainWindow::enter_compact_mode() { (void)main_window_.enter_compact_mode(); }

void GtkMainWindow::toggle_main_window() { main_window_.toggle_main_window(); }

bool GtkMainWindow::main_window_in_front() {
    if (std::this_thread::get_id() == gtk_thread) return main_window_.main_window_in_front();
    // The promise is shared with the GTK thread, which may answer after this
    // caller has given up.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    struct Question {
        GtkMainWindow* self;
        std::shared_ptr<std::promise<bool>> answer;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* question = static_cast<Question*>(data);
            try {
                // The question may run after its window has gone, so the pointer is compared with
                // `current` before it is followed.
                const bool in_front = current.load() == question->self &&
                                      question->self->main_window_.main_window_in_front();
                question->answer->set_value(in_front);
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        new Question{this, answer}, +[](gpointer data) { delete static_cast<Question*>(data); });
    // If the GTK side threw, the promise stays unset, and this caller's own share keeps it from
    // breaking: the wait then lasts the full second and the answer is false.
    if (future.wait_for(kAnswerWait) != std::future_status::ready) return false;
    return future.get();
}

void GtkMainWindow::quit_process(int exit_code) {
    if (quit_process_) quit_process_(exit_code);
}

bool main_window_in_front_from_any_thread() {
    GtkMainWindow* window = current.load();
    return window && window->main_window_in_front();
}

}  // namespace vantrel::shell
