/*
 * Lists the titles and process ids of the windows on an X11 desktop over a connection opened for
 * one call. It finds the root window, resolves the atoms, collects the windows and then reads
 * three properties of each. Without a usable display the result is nothing at all, whereas a
 * window with no readable title, perhaps because it closed meanwhile, is merely left out.
 */
#include "platform/window_titles.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace vantrel::platform {
namespace {

// XCB replies are malloc'ed.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Deduces the reply type for the caller. A null reply is fine: unique_ptr then never calls free.
template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

class Connection {
public:
    Connection() : connection_(xcb_connect(nullptr, &screen_number_)) {}
    ~Connection() {
        if (connection_) xcb_disconnect(connection_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A failed xcb_connect still returns an object, one in an error state, so the pointer alone
    // proves nothing. The destructor has to disconnect that object as well.
    bool usable() const { return connection_ && xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }

    std::optional<xcb_window_t> root() const {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // The screen number comes from the display name: ":0.1" gives 1, so the iterator moves one
        // step. If the screens run out first, rem reaches 0 and there is no root.
        for (int i = 0; i < screen_number_ && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem <= 0) return std::nullopt;
        return screens.data->root;
    }

private:
    // Must stay declared before connection_: members are initialised in this order, and a later
    // initialiser would overwrite the number xcb_connect stores here.
    int screen_number_ = 0;
    xcb_connection_t* connection_;
};

xcb_atom_t atom(const Connection& x, std::string_view name) {
    // The 1 means "only if it exists": a name unknown to the server gives XCB_ATOM_NONE instead of
    // a new atom. This waits for the reply, one round trip per atom.
    auto cookie = xcb_intern_atom(x.get(), 1, static_cast<std::uint16_t>(name.size()), name.data());
    auto reply = own(xcb_intern_atom_reply(x.get(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks for a whole property (up to 1 MiB of it); the reply comes later.
xcb_get_property_cookie_t ask_property(const Connection& x, xcb_window_t window, xcb_atom_t property) {
    // The length counts 32-bit units: 1 << 18 is 262144, times 4 is 1048576 bytes.
    return xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 18);
}

// The property's reply, or nothing when the window is gone (the error is
// returned here, never raised) or the property is absent.
ReplyPtr<xcb_get_property_reply_t> property_reply(const Connection& x, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = own(xcb_get_property_reply(x.get(), cookie, &error));
    std::free(error);
    // An absent property still gets a reply, with type NONE; both cases become null, so callers
    // test just the pointer.
    if (!reply || reply->type == XCB_ATOM_NONE) return own<xcb_get_property_reply_t>(nullptr);
    return reply;
}

std::vector<xcb_window_t> window_list(const Connection& x, xcb_window_t root, xcb_atom_t client_list) {
    std::vector<xcb_window_t> windows;
    if (client_list != XCB_ATOM_NONE) {
        auto reply = property_reply(x, ask_property(x, root, client_list));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            // The length is in bytes and a window id takes four, so 12 bytes are 3 windows. An
            // empty list is a valid answer and does not lead to the fallback below.
            const int count = xcb_get_property_value_length(reply.get()) / 4;
            windows.assign(ids, ids + count);
            return windows;
        }
    }
    // Without a usable client list, the direct children of the root window stand in for it.
    xcb_generic_error_t* error = nullptr;
    auto tree = own(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), root), &error));
    std::free(error);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    return windows;
}

std::string property_text(const xcb_get_property_reply_t& reply) {
    if (reply.format != 8) return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(&reply));
    std::string text(bytes, static_cast<std::size_t>(xcb_get_property_value_length(&reply)));
    // A property may hold several NUL-separated strings or a trailing NUL; only the first string
    // is kept.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// WM_NAME of type STRING is Latin-1.
std::string latin1_to_utf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Two bytes cover the rest of Latin-1: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
            // 0xA9, the UTF-8 form of é.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

std::optional<std::vector<WindowTitle>> list_window_titles() {
    // Without DISPLAY xcb would try a default display: there is no desktop then.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    Connection x;
    if (!x.usable()) return std::nullopt;
    auto root = x.root();
    if (!root) return std::nullopt;

    // Any of these may be NONE. Asking for property NONE draws an error that property_reply turns
    // into null, and a reply it lets through never has type NONE, so a missing UTF8_STRING matches
    // nothing.
    const xcb_atom_t client_list = atom(x, "_NET_CLIENT_LIST");
    const xcb_atom_t net_wm_name = atom(x, "_NET_WM_NAME");
    const xcb_atom_t net_wm_pid = atom(x, "_NET_WM_PID");
    const xcb_atom_t utf8_string = atom(x, "UTF8_STRING");
    const std::vector<xcb_window_t> windows = window_list(x, *root, client_list);

    // All questions first, then all answers: one round trip for the lot.
    struct Pending {
        xcb_get_property_cookie_t net_name, name, pid;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (xcb_window_t window : windows) {
        pending.push_back({ask_property(x, window, net_wm_name), ask_property(x, window, XCB_ATOM_WM_NAME),
                           ask_property(x, window, net_wm_pid)});
    }
    std::vector<WindowTitle> titles;
    for (const Pending& asked : pending) {
        // All three replies are taken before the title is judged, since one left untaken would
        // stay queued in the connection.
        auto net_name = property_reply(x, asked.net_name);
        auto name = property_reply(x, asked.name);
        auto pid = property_reply(x, asked.pid);
        WindowTitle window;
        if (net_name && net_name->type == utf8_string) window.title = property_text(*net_name);
        // The older WM_NAME is used only when the first property gave no text. Types other than
        // STRING keep their bytes unconverted.
        if (window.title.empty() && name) {
            window.title = property_text(*name);
            if (name->type == XCB_ATOM_STRING) window.title = latin1_to_utf8(window.title);
        }
        if (window.title.empty()) continue;
        // The check for four bytes guards the read below; without a valid value the pid stays as
        // WindowTitle initialises it.
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            window.pid = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
        }
        titles.push_back(std::move(window));
    }
    return titles;
}

}  // namespace vantrel::platform
