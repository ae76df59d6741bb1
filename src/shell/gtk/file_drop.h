#pragma once
// The main window as a destination for files dragged from the desktop. A
// drag from another program that carries `text/uri-list` is taken by the
// window before the page's own drag handling (drags that start inside the
// program stay the page's); the page hears of it through three window
// events, sent to every open page like any other event:
//
//   kFileDragEnterEvent  {}                  once when a file drag enters the
//                                            window (not on every motion)
//   kFileDragLeaveEvent  {}                  the drag left the window or was
//                                            cancelled; no drop follows
//   kFileDropEvent       {"paths": [text]}   the drop: the local absolute
//                                            paths, in the order of the drag,
//                                            at most kMaxDroppedPaths of them
//
// A drop ends the hover without a leave notice. Only local files reach the
// page: URIs that are not file URIs of this host, folders, paths that cannot
// be examined and paths that are not valid UTF-8 are left out. Paths are the
// file system's own, decoded from their URIs; nothing is read: the page
// fetches a file's bytes later with its `read_dropped_audio_file` command,
// which reads the paths of the last drop only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/event_sink.h"

namespace vantrel::shell {

inline constexpr const char* kFileDragEnterEvent = "window-file-drag-enter";
inline constexpr const char* kFileDragLeaveEvent = "window-file-drag-leave";
inline constexpr const char* kFileDropEvent = "window-file-drop";
inline constexpr std::size_t kMaxDroppedPaths = 1000;

// The local paths of a uri list (as gtk_selection_data_get_uris gives it),
// in order, at most `max_paths`: file URIs of this host decoded with
// g_filename_from_uri; every other URI is left out. Touches no file.
std::vector<std::string> local_paths_from_uris(const char* const* uris, std::size_t max_paths = kMaxDroppedPaths);

// Of `paths`, those the file system shows as something other than a folder
// (examined one by one, links followed), in order. Not for the GTK thread.
std::vector<std::string> without_folders(std::vector<std::string> paths);

// Attached to one view for as long as the object lives (GTK thread).
class FileDrop {
public:
    FileDrop(GtkWidget* view, std::shared_ptr<EventSink> events);
    ~FileDrop();
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

    // The signal handlers, public for tests that drive them with GTK's own
    // objects.
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer self);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint info, guint time, gpointer self);

    // Emits the drop of `uris` (their paths examined off the GTK thread).
    void drop_uris(const char* const* uris);

private:
    static gboolean on_leave_settled(gpointer self);
    bool motion(GdkDragContext* context, guint time);
    void leave(GtkWidget* widget);
    bool drop(GtkWidget* widget, GdkDragContext* context, guint time);
    void data_received(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint time);

    GtkWidget* view_;
    std::shared_ptr<EventSink> events_;
    bool hovering_ = false;
    guint pending_leave_ = 0;            // GTK emits a leave just before every drop
    GdkDragContext* awaited_ = nullptr;  // the drop whose data was asked for (not owned; compared only)
};

}  // namespace vantrel::shell
