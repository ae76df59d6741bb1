// Native notifications through the desktop's notification service on a
// private D-Bus daemon, with a stand-in service that records what it gets.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/notifications.h"
#include "support/audio_fixture.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantrel::platform::DesktopNotifier;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A private bus: dbus-daemon listening on a socket in a scratch folder, with
// no service files (nothing is ever started on demand).
class PrivateBus {
public:
    PrivateBus() : folder_("vantrel-bus-") {
        {
            std::ofstream config(folder_.path() / "bus.conf");
            config << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder_.path() / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
)";
        }
        daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                                 "--config-file=" + (folder_.path() / "bus.conf").string()});
        for (int i = 0; i < 200 && !fs::exists(folder_.path() / "bus"); ++i) std::this_thread::sleep_for(10ms);
    }
    std::string address() const { return "unix:path=" + (folder_.path() / "bus").string(); }
    bool ready() const { return fs::exists(folder_.path() / "bus"); }

private:
    vantrel::testing::ScratchFolder folder_;
    std::optional<vantrel::testing::detail::ChildProcess> daemon_;
};

// The notification service's stand-in, on a thread with its own main loop.
class FakeNotificationService {
public:
    explicit FakeNotificationService(const std::string& address) : address_(address) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return state_ != State::Starting; });
    }
    ~FakeNotificationService() {
        if (context_ != nullptr)
            g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, loop_);
        thread_.join();
    }
    bool serving() {
        std::lock_guard lock(mutex_);
        return state_ == State::Serving;
    }
    // The (title, body) pairs received, once `count` have arrived or after 5 s.
    std::vector<std::pair<std::string, std::string>> received(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return received_.size() >= count; });
        return received_;
    }
    // Whether a notification with this title arrived within 5 s.
    bool received_title(const std::string& title) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] {
            for (const auto& r : received_)
                if (r.first == title) return true;
            return false;
        });
    }

private:
    enum class State { Starting, Serving, Failed };

    void set_state(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        changed_.notify_all();
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<FakeNotificationService*>(self_pointer);
        const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
        guint32 replaces = 0;
        if (std::string(method) == "Notify") {
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, nullptr,
                          nullptr);
            {
                std::lock_guard lock(self->mutex_);
                self->received_.emplace_back(title, body);
            }
            self->changed_.notify_all();
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    void run() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (connection == nullptr || node == nullptr) {
            set_state(State::Failed);
        } else {
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            set_state(reply != nullptr ? State::Serving : State::Failed);
            if (reply != nullptr) g_variant_unref(reply);
            g_main_loop_run(loop_);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (connection != nullptr) g_object_unref(connection);
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
    }

    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::vector<std::pair<std::string, std::string>> received_;
};

// A Unix socket that takes connections (the kernel queues them) and never
// answers: a bus that hangs.
class SilentBus {
public:
    explicit SilentBus(const fs::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        std::snprintf(name.sun_path, sizeof name.sun_path, "%s", path.c_str());
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentBus() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return listening_; }
    std::string address() const { return "unix:path=" + path_.string(); }

private:
    fs::path path_;
    int fd_ = -1;
    bool listening_ = false;
};

#define VANTREL_REQUIRE_DBUS_DAEMON()                                                        \
    do {                                                                                     \
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {                                   \
            if (vantrel::testing::fixtures_required()) FAIL() << "dbus-daemon is missing";  \
            GTEST_SKIP() << "dbus-daemon is missing";                                       \
        }                                                                                    \
    } while (0)

TEST(DesktopNotifications, ReachTheNotificationServiceWithTitleAndBody) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.serving());
    DesktopNotifier notifier(bus.address());
    notifier.notify("Vantrel — Micro changé", "Le micro système par défaut est passé de « A » à « B ».");
    notifier.notify("Vantrel — Audio système", "L'audio système s'est arrêté en cours de session.");
    auto received = service.received(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(std::string("Vantrel — Micro changé"),
                                          std::string("Le micro système par défaut est passé de « A » à « B ».")));
    EXPECT_EQ(received[1].first, "Vantrel — Audio système");
}

TEST(DesktopNotifications, AMissingServiceOrBusNeitherBlocksNorStopsTheNotifier) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    {
        // No bus at that address at all.
        DesktopNotifier nowhere("unix:path=/nonexistent/vantrel-bus");
        nowhere.notify("t", "b");
    }
    DesktopNotifier notifier(bus.address());
    notifier.notify("avant", "personne n'écoute");  // no notification service yet
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.serving());
    notifier.notify("après", "le service écoute");
    EXPECT_TRUE(service.received_title("après"));
}

TEST(DesktopNotifications, ABusThatNeverAnswersIsGivenUpWithinTheTimeOut) {
    vantrel::testing::ScratchFolder folder("vantrel-silent-bus-");
    SilentBus bus(folder.path() / "bus");
    ASSERT_TRUE(bus.listening());
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    auto notifier = std::make_unique<DesktopNotifier>(bus.address());
    notifier->notify("Vantrel — Test", "personne ne répond");
    const auto queued = std::chrono::steady_clock::now() - start;

    // Closing the notifier sends what is queued: it returns once the
    // connection has been given up (a 2 s time-out). A thread of its own
    // closes it, so that a hang fails the test instead of blocking it.
    auto closed = std::make_shared<std::promise<void>>();
    auto closed_future = closed->get_future();
    std::thread closer([notifier = std::move(notifier), closed]() mutable {
        notifier.reset();
        closed->set_value();
    });
    const bool in_time = closed_future.wait_for(10s) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (in_time) closer.join();
    else closer.detach();  // stuck for good: the test has failed anyway
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_LT(queued, 500ms) << "notify() waited for the bus";
    ASSERT_TRUE(in_time) << "the notifier was still waiting for the bus after 10 s";
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 6s);
    EXPECT_NE(printed.find("[NOTIFY] notification non affichée (Vantrel — Test) : pas de réponse du bus de session "
                           "en 2000 ms\n"),
              std::string::npos)
        << printed;
}

}  // namespace
