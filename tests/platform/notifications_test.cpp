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
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/notifications.h"
#include "support/audio_fixture.h"
#include "support/backend_stub.h"
#include "support/notification_service.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantrel::platform::DesktopNotifier;
using vantrel::testing::FakeNotificationService;
using vantrel::testing::PrivateBus;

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

// A private bus, the stand-in service on it (with these capabilities), and a
// notifier that talks to it.
struct ServedNotifier {
    explicit ServedNotifier(std::vector<std::string> capabilities = {})
        : service(bus.address(), std::move(capabilities)), notifier(bus.address()) {}
    bool ready() { return bus.ready() && service.serving(); }

    PrivateBus bus;
    FakeNotificationService service;
    DesktopNotifier notifier;
};

TEST(DesktopNotifications, ReachTheNotificationServiceWithTitleAndBody) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    ServedNotifier served;
    ASSERT_TRUE(served.ready());
    auto& [bus, service, notifier] = served;
    notifier.notify("Vantrel — Micro changé", "Le micro système par défaut est passé de « A » à « B ».");
    notifier.notify("Vantrel — Audio système", "L'audio système s'est arrêté en cours de session.");
    auto received = service.received(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(std::string("Vantrel — Micro changé"),
                                          std::string("Le micro système par défaut est passé de « A » à « B ».")));
    EXPECT_EQ(received[1].first, "Vantrel — Audio système");
}

TEST(DesktopNotifications, CarryTheProgramsIconAndDesktopEntry) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    ServedNotifier served;
    ASSERT_TRUE(served.ready());
    auto& [bus, service, notifier] = served;
    notifier.notify("Transcription terminée", "Prêt");
    ASSERT_EQ(service.received(1).size(), 1u);
    // The icon by its name in the user's icon theme, where the desktop
    // integration installs it beside the entry (tests/desktop checks that).
    EXPECT_EQ(
        service.senders(),
        (std::vector<FakeNotificationService::Sender>{{"Vantrel", vantrel::platform::kProgramIconName, "vantrel"}}));
    EXPECT_STREQ(vantrel::platform::kProgramIconName, "vantrel");
}

TEST(DesktopNotifications, BodiesAreEscapedOnlyForAServiceThatReadsMarkup) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    const std::string body = "\"<b>Point</b> R&D\" est prêt — Cliquez pour voir le résultat";
    struct Case {
        std::vector<std::string> capabilities;
        std::string shown;
    };
    const Case cases[] = {
        {{"body", "body-markup", "actions"},
         "&quot;&lt;b&gt;Point&lt;/b&gt; R&amp;D&quot; est prêt — Cliquez pour voir le résultat"},
        {{"body"}, body},
    };
    for (const Case& c : cases) {
        ServedNotifier served(c.capabilities);
        ASSERT_TRUE(served.ready());
        auto& [bus, service, notifier] = served;
        notifier.notify("Transcription <terminée>", body);
        auto received = service.received(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].first, "Transcription <terminée>") << "a title is never markup";
        EXPECT_EQ(received[0].second, c.shown);
    }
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

    EXPECT_LT(queued, 1s) << "notify() waited for the bus (its 2 s time-out)";
    ASSERT_TRUE(in_time) << "the notifier was still waiting for the bus after 10 s";
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 6s);
    EXPECT_NE(printed.find("[NOTIFY] notification non affichée (Vantrel — Test) : pas de réponse du bus de session "
                           "en 2000 ms\n"),
              std::string::npos)
        << printed;
}

}  // namespace
