#include "shell/gtk/file_drop.h"

#include <cstring>
#include <utility>

#include "commands/dropped_file_command.h"
#include "platform/files.h"

namespace vantrel::shell {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

bool is_this_host(const char* hostname) {
    return hostname == nullptr || *hostname == '\0' || std::strcmp(hostname, "localhost") == 0 ||
           std::strcmp(hostname, g_get_host_name()) == 0;
}

// A drag from another program that offers a uri list. Drags that start in
// one of our own views (a link or an image of the page) stay the page's.
bool is_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    const GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
    }
    return false;
}

GdkDragAction copy_or_suggested(GdkDragContext* context) {
    return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0
               ? GDK_ACTION_COPY
               : gdk_drag_context_get_suggested_action(context);
}

struct DropJob {
    std::vector<std::string> paths;
    std::shared_ptr<EventSink> events;
};

// Runs on a GLib worker thread: examining the paths may wait on the disk.
void examine_and_emit(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<DropJob*>(data);
    try {
        std::vector<std::string> dropped = without_folders(std::move(job->paths));
        nlohmann::ordered_json paths = nlohmann::ordered_json::array();
        for (const auto& path : dropped) paths.push_back(path);
        // The page may read these, and only these, before it hears of them.
        commands::remember_dropped_paths(std::move(dropped));
        job->events->emit(kFileDropEvent, nlohmann::ordered_json{{"paths", std::move(paths)}});
    } catch (...) {
        // Out of memory at worst; the drop is lost, the program goes on.
    }
    g_task_return_boolean(task, TRUE);
}

}  // namespace

std::vector<std::string> local_paths_from_uris(const char* const* uris, std::size_t max_paths) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; uris != nullptr && uris[i] != nullptr && paths.size() < max_paths; ++i) {
        char* hostname = nullptr;
        char* path = g_filename_from_uri(uris[i], &hostname, nullptr);
        // The page receives JSON text: a name that is not UTF-8 cannot travel.
        if (path != nullptr && is_this_host(hostname) && g_path_is_absolute(path) &&
            g_utf8_validate(path, -1, nullptr)) {
            paths.emplace_back(path);
        }
        g_free(path);
        g_free(hostname);
    }
    return paths;
}

std::vector<std::string> without_folders(std::vector<std::string> paths) {
    std::vector<std::string> kept;
    for (auto& path : paths) {
        auto status = platform::file_status(path);
        if (status && !status->is_folder) kept.push_back(std::move(path));
    }
    return kept;
}

FileDrop::FileDrop(GtkWidget* view, std::shared_ptr<EventSink> events) : view_(view), events_(std::move(events)) {
    // Connected handlers run before the view's own class handlers, so a file
    // drag is answered here and never reaches the page's drag handling.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

FileDrop::~FileDrop() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (pending_leave_ != 0) g_source_remove(pending_leave_);
}

gboolean FileDrop::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    try {
        return static_cast<FileDrop*>(self)->motion(context, time) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

void FileDrop::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
    try {
        static_cast<FileDrop*>(self)->leave(widget);
    } catch (...) {
    }
}

gboolean FileDrop::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    try {
        return static_cast<FileDrop*>(self)->drop(widget, context, time) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

void FileDrop::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                     guint, guint time, gpointer self) {
    try {
        static_cast<FileDrop*>(self)->data_received(widget, context, data, time);
    } catch (...) {
        gtk_drag_finish(context, FALSE, FALSE, time);
    }
}

gboolean FileDrop::on_leave_settled(gpointer data) {
    auto* self = static_cast<FileDrop*>(data);
    self->pending_leave_ = 0;
    try {
        self->events_->emit(kFileDragLeaveEvent, nlohmann::ordered_json::object());
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

bool FileDrop::motion(GdkDragContext* context, guint time) {
    if (!is_file_drag(context)) return false;
    if (!hovering_) {
        hovering_ = true;
        if (pending_leave_ != 0) {
            // Left and came back before the leave was told: still one hover.
            g_source_remove(pending_leave_);
            pending_leave_ = 0;
        } else {
            events_->emit(kFileDragEnterEvent, nlohmann::ordered_json::object());
        }
    }
    gdk_drag_status(context, copy_or_suggested(context), time);
    return true;
}

void FileDrop::leave(GtkWidget* widget) {
    if (!hovering_) return;
    hovering_ = false;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // A drop may follow at once; the leave is told only when none did.
    if (pending_leave_ == 0) pending_leave_ = g_idle_add(on_leave_settled, this);
}

bool FileDrop::drop(GtkWidget* widget, GdkDragContext* context, guint time) {
    if (!is_file_drag(context)) return false;
    hovering_ = false;
    if (pending_leave_ != 0) {
        g_source_remove(pending_leave_);
        pending_leave_ = 0;
    }
    awaited_ = context;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
    return true;
}

void FileDrop::data_received(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint time) {
    if (context != awaited_) return;
    awaited_ = nullptr;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    char** uris = gtk_selection_data_get_uris(data);
    drop_uris(uris);
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
}

void FileDrop::drop_uris(const char* const* uris) {
    auto job = std::make_unique<DropJob>(DropJob{local_paths_from_uris(uris), events_});
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, job.release(), [](gpointer data) { delete static_cast<DropJob*>(data); });
    g_task_run_in_thread(task, examine_and_emit);
    g_object_unref(task);
}

}  // namespace vantrel::shell
