#pragma once
// Native desktop notifications (a title and a body), sent to the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
//
// notify() never waits and never fails towards its caller: the message is
// queued for a sender thread of the notifier, which connects to the bus and
// calls it with a short time-out each. Without a session bus or a notification service the
// message is lost, with one line on the standard error.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/tasks.h"

namespace vantrel::platform {

// The program's icon by its name in the user's icon theme (the desktop
// integration installs it under $XDG_DATA_HOME/icons/hicolor), and the name
// of its desktop entry (vantrel.desktop) without the extension: every
// notification carries both, so that the desktop shows the program's icon.
inline constexpr const char* kProgramIconName = "vantrel";
inline constexpr const char* kProgramDesktopEntry = "vantrel";

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

class DesktopNotifier final : public Notifier {
public:
    // `bus_address`: the D-Bus address to use; by default the session bus
    // ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Nothing is ever
    // started to provide a bus.
    explicit DesktopNotifier(std::optional<std::string> bus_address = std::nullopt);
    // Sends what is queued (each send bounded by its time-out), then stops.
    ~DesktopNotifier() override;

    void notify(const std::string& title, const std::string& body) override;

private:
    struct Message {
        std::string title;
        std::string body;
    };
    void run(std::stop_token stop);

    std::optional<std::string> bus_address_;
    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::deque<Message> queue_;
    std::optional<app::SupervisedThread> sender_;
};

// The session bus address, or nothing when the session has no bus.
std::optional<std::string> session_bus_address();

}  // namespace vantrel::platform
