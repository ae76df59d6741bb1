// The background synchronisation at its real rhythm, through the harness:
// recordings queued offline go up by themselves once the network is back.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "queue/queue_file.h"
#include "queue/queue_job.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/harness_process.h"
#include "support/notification_service.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Two recordings and their queue file are written before the harness starts, so its background
// cycle finds them while the probe answers 503. The probe then turns to 204, and the test follows
// the events until both are uploaded. next_event reads the harness line by line and drops whatever
// comes before the event it was asked for, so the expectations must name events in the order they
// are emitted.
std::optional<json> next_event(HarnessProcess& harness, const std::string& name, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The deadline is looked at only between reads, so a last 1 s read may carry a 25 s limit to
    // about 26 s.
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = harness.read_line(1s);
        if (line && line->value("event", "") == name) return (*line)["payload"];
    }
    return std::nullopt;
}

TEST(BackgroundSyncHarnessTest, RecordingsQueuedOfflineGoUpWhenTheNetworkComesBack) {
    ScratchFolder root;
    BackendStub stub;
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    FakeNotificationService notifications(bus.address());
    ASSERT_TRUE(notifications.serving());

    const fs::path audio = root / "data/vantrel-desktop/audio";
    fs::create_directories(audio);
    std::vector<queue::QueueJob> jobs;
    for (int i = 0; i < 2; ++i) {
        const fs::path path = audio / fmt::format("rec-{}.wav", i);
        write_pcm16_wav(path, 1, 16'000, sine_tone(440, 16'000, 32'000));
        jobs.push_back(queue::QueueJob::create(path, "Point", 2));
    }
    // The temporary stream closes at the end of this statement, so the queue is completely written
    // before the harness starts.
    std::ofstream(root / "data/vantrel-desktop/queue.json") << queue::queue_file_text(jobs);
    // Scripted before the start, or the first probe could find the network up; repeat_last keeps
    // the 503 until the next script.
    stub.script(
        {{"method", "GET"}, {"path", "/generate_204"}, {"responses", {{{"status", 503}}}}, {"then", "repeat_last"}});

    HarnessProcess harness({{"XDG_DATA_HOME", (root / "data").string()},
                            {"VANTREL_API_BASE_URL", stub.base_url()},
                            {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"},
                            {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_EQ(harness.call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));

    // About 15 s in, the first cycle finds the network gone.
    EXPECT_EQ(next_event(harness, "sync-status", 25s),
              (json{{"status", "pending_manual_upload"}, {"pending_count", 2}}));
    // Asked for after sync-status: in the other order next_event would have dropped the
    // sync-status line while looking for this one.
    EXPECT_EQ(next_event(harness, "queue-status", 2s), (json{{"is_online", false}, {"pending_count", 2}}));
    ASSERT_TRUE(notifications.received_title("Vantrel — Connexion perdue"));

    stub.script(
        {{"method", "GET"}, {"path", "/generate_204"}, {"responses", {{{"status", 204}}}}, {"then", "repeat_last"}});
    // Still 2 pending, as this event announces the retry; the next one accounts for both jobs, 2
    // done and 0 failed.
    EXPECT_EQ(next_event(harness, "sync-status", 25s), (json{{"status", "auto_retrying"}, {"pending_count", 2}}));
    EXPECT_EQ(next_event(harness, "sync-status", 20s), (json{{"status", "all_uploaded"}, {"done", 2}, {"failed", 0}}));
    EXPECT_TRUE(notifications.received_title("Vantrel — Enregistrement(s) uploadé(s)"));
    EXPECT_EQ(stub.meetings(), 2);
    // A delivered recording's file is deleted, so neither path may remain.
    for (const auto& job : jobs) EXPECT_FALSE(fs::exists(job.file_path));

    EXPECT_EQ(harness.finish(), 0);
    const std::string err = harness.standard_error();
    EXPECT_NE(err.find("[BACKGROUND_SYNC] Status: offline, Pending jobs: 2"), std::string::npos);
    EXPECT_NE(err.find("[BACKGROUND_SYNC] Connexion restaurée avec 2 jobs en attente → auto-retry"), std::string::npos);
    const auto shown = notifications.received(2);
    // An ASSERT, since shown[0] below must not be read from an empty list; the first notification
    // is the offline one.
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "2 enregistrements sauvegardés localement. Upload automatique à la reconnexion.");
}

}  // namespace
}  // namespace vantrel::testing
