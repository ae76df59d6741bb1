#pragma once
// The titles of the desktop's top-level windows, read from the X server on
// a private connection opened and closed by each call (so any thread may
// ask, and nothing is shared with the windows of the program itself).
//
// The windows are those the window manager lists (_NET_CLIENT_LIST), else,
// without a window manager, the root window's children. A title is
// _NET_WM_NAME (UTF-8), else WM_NAME; the owning process is _NET_WM_PID.
// A window that goes away while it is read is left out.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

struct WindowTitle {
    pid_t pid = 0;  // 0 when the window does not say
    std::string title;
};

// In the window manager's order (or the root's stacking order); windows
// without a title are left out. Nothing when no X display can be opened
// (no DISPLAY, or the server refuses).
std::optional<std::vector<WindowTitle>> list_window_titles();

}  // namespace vantrel::platform
