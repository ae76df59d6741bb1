#pragma once
// A private D-Bus daemon and a stand-in for the desktop's notification
// service on it, which records the (title, body) of every notification: the
// program under test is pointed at the bus (DBUS_SESSION_BUS_ADDRESS for a
// child process), and the test reads what reached the service.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/audio_fixture.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

// Skips the test without dbus-daemon, or fails it when the fixtures are required.
#define VANTREL_REQUIRE_DBUS_DAEMON()                                                        \
    do {                                                                                     \
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {                                   \
            if (::vantrel::testing::fixtures_required()) FAIL() << "dbus-daemon is missing"; \
            GTEST_SKIP() << "dbus-daemon is missing";                                        \
        }                                                                                    \
    } while (0)

namespace vantrel::testing {

// dbus-daemon listening on a socket in a scratch folder, with no service
// files (nothing is ever started on demand).
class PrivateBus {
public:
    PrivateBus();
    std::string address() const;
    bool ready() const;

private:
    ScratchFolder folder_;
    std::optional<detail::ChildProcess> daemon_;
};

// The notification service's stand-in, on a thread with its own main loop.
class FakeNotificationService {
public:
    // `capabilities`: what GetCapabilities answers ("body-markup", ...).
    explicit FakeNotificationService(const std::string& address, std::vector<std::string> capabilities = {});
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    bool serving();
    // The (title, body) pairs received, once `count` have arrived or after `wait`.
    std::vector<std::pair<std::string, std::string>> received(std::size_t count,
                                                              std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Whether a notification with this title arrived within 5 s.
    bool received_title(const std::string& title);
    // Who each notification said it came from, in the order received.
    struct Sender {
        std::string app_name;
        std::string app_icon;
        std::string desktop_entry;  // the "desktop-entry" hint, empty without one
        friend bool operator==(const Sender&, const Sender&) = default;
    };
    std::vector<Sender> senders();

private:
    enum class State { Starting, Serving, Failed };
    void set_state(State state);
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer);
    void run();

    std::string address_;
    std::vector<std::string> capabilities_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::vector<std::pair<std::string, std::string>> received_;
    std::vector<Sender> senders_;
};

}  // namespace vantrel::testing
