// A stand-in for a meeting application, for the detection tests. Copied
// under a program name the detection knows ("zoom", "chrome", ...), it
// opens the sockets a call would and, optionally, a titled X window:
//
//   fake_meeting_app [--udp=N] [--tcp=M --tcp-port=P] [--title=TEXT] [--churn]
//
//   --udp=N       N UDP sockets bound on 127.0.0.1
//   --tcp=M       M TCP connections to 127.0.0.1:P (a listener of the test)
//   --title=TEXT  a mapped top-level window with this title and _NET_WM_PID
//   --churn       keeps creating and destroying titled windows instead
//
// It writes "ready" on its standard output once everything is open (and
// the window manager, if one runs, lists the window), then waits until its
// standard input closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Defaults open nothing: zero counts skip both socket loops, and without a title or churn no X
// connection is made.
struct Options {
    int udp = 0;
    int tcp = 0;
    int tcp_port = 0;
    // Optional so that `--title=`, which asks for a window with an empty title, differs from
    // giving no title at all.
    std::optional<std::string> title;
    bool churn = false;
};

// Reads errno, so call it straight after the call that failed, before anything else can overwrite
// it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fake_meeting_app: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The descriptors are neither kept nor closed: the sockets stay open until the process exits,
// which is what an observer needs to find them.
void open_sockets(const Options& options) {
    for (int i = 0; i < options.udp; ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 lets the kernel pick a free port, so `--udp=3` gets three different ports without
        // any clash.
        sockaddr_in address = loopback(0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("udp socket");
    }
    for (int i = 0; i < options.tcp; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The listener must already be accepting connections on this port, because one refused
        // connection ends the program.
        sockaddr_in address = loopback(options.tcp_port);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("tcp connection");
    }
}

// Blocks for a round trip to the X server. The 0 asks it to create a missing atom; without a reply
// the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* x, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                                        nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// Sets the process id and title before the map request, so whoever reacts to the mapping can
// already read them. The last requests may still be buffered on return: the caller must flush.
xcb_window_t titled_window(xcb_connection_t* x, xcb_screen_t* screen, const std::string& title) {
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // With format 8 the length counts bytes, not characters: "é" in UTF-8 counts as 2.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(x, window);
    return window;
}

// Judges by a property that EWMH window managers set on the root window: one 32-bit window id, so
// 4 bytes. An absent property has length 0 and a failed request gives no reply; both mean false.
bool window_manager_runs(xcb_connection_t* x, xcb_window_t root) {
    auto cookie = xcb_get_property(x, 0, root, atom(x, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1);
    auto* reply = xcb_get_property_reply(x, cookie, nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return runs;
}

bool client_list_has(xcb_connection_t* x, xcb_window_t root, xcb_window_t window) {
    // The length limit is in 32-bit units: 1 << 16 leaves room for 65536 window ids.
    auto cookie = xcb_get_property(x, 0, root, atom(x, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1 << 16);
    auto* reply = xcb_get_property_reply(x, cookie, nullptr);
    bool found = false;
    if (reply) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so 12 bytes hold 3 ids.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || ids[i] == window;
    }
    std::free(reply);
    return found;
}

// Hands out the first screen of the display. The pointer leads into the connection's own setup
// data, so it is valid only while the connection stays open.
xcb_connection_t* connect_display(xcb_screen_t** screen) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(x)) fail("no X display");
    *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    return x;
}

void wait_for_input_end() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Called only after the prefix has matched: "--udp=3" loses 6 characters and leaves "3".
        // Text that is not a number becomes 0 through atoi.
        auto value = [&](std::string_view name) { return std::string(argument.substr(name.size())); };
        if (argument.starts_with("--udp=")) options.udp = std::atoi(value("--udp=").c_str());
        else if (argument.starts_with("--tcp=")) options.tcp = std::atoi(value("--tcp=").c_str());
        else if (argument.starts_with("--tcp-port=")) options.tcp_port = std::atoi(value("--tcp-port=").c_str());
        else if (argument.starts_with("--title=")) options.title = value("--title=");
        else if (argument == "--churn") options.churn = true;
        else {
            std::fprintf(stderr, "fake_meeting_app: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    open_sockets(options);

    // Churn wins over a title: this loop has no exit, so the process has to be ended from outside.
    if (options.churn) {
        xcb_screen_t* screen = nullptr;
        xcb_connection_t* x = connect_display(&screen);
        std::puts("ready");
        // Standard output is fully buffered when it is a pipe; without the flush the waiting test
        // would not see the line.
        std::fflush(stdout);
        for (unsigned n = 0;; ++n) {
            const xcb_window_t window = titled_window(x, screen, "churn " + std::to_string(n) + " - Google Meet");
            xcb_flush(x);
            xcb_destroy_window(x, window);
            xcb_flush(x);
        }
    }
    if (options.title) {
        xcb_screen_t* screen = nullptr;
        xcb_connection_t* x = connect_display(&screen);
        const xcb_window_t window = titled_window(x, screen, *options.title);
        xcb_flush(x);
        if (window_manager_runs(x, screen->root)) {
            // A window mapped while the window manager is still starting can
            // be left unmanaged: mapping it again asks once more.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
            auto next_request = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            // Polls every 20 ms. After 25 s it gives up without an error, and "ready" is still
            // printed.
            while (!client_list_has(x, screen->root, window) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() >= next_request) {
                    // Mapping a window that is already mapped does nothing in X, so it is unmapped
                    // first to make the second request count.
                    xcb_unmap_window(x, window);
                    xcb_map_window(x, window);
                    xcb_flush(x);
                    next_request += std::chrono::seconds(1);
                }
            }
        } else {
            // The server handles one client's requests in order, so this reply arrives only after
            // the window has been created and mapped.
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));  // the server has it all
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    // The X connection is left open on purpose: the server destroys the window when the connection
    // ends, here at process exit.
    wait_for_input_end();
    return 0;
}
