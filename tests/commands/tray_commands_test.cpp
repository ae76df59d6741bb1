// The tray's, the shortcuts' and the transcription notice's commands through
// the dispatcher, over stand-ins of the tray icon and the notifier.

#include "commands/tray_commands.h"

#include <gtest/gtest.h>

#include <chrono>

#include "../backend/backend_test_helpers.h"
#include "commands/worker_pool.h"
#include "desktop/window_flags.h"
#include "support/notification_service.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

using namespace std::chrono_literals;

// Keeps each notice as a title and body pair in order of arrival, so a test can compare the whole
// list at once. That comparison also catches a notice that should not have been sent, which a
// simple "was called" flag would miss.
class RecordingNotifier final : public platform::Notifier {
public:
    std::vector<std::pair<std::string, std::string>> sent;
    void notify(const std::string& title, const std::string& body) override { sent.emplace_back(title, body); }
};

// Plays the tray on which the commands put their menu. A refusal returns before the push, so the
// size of `menus` counts accepted menus only and its last entry is the menu that would still be
// showing.
class FakeTray final : public desktop::TrayMenuHost {
public:
    std::vector<desktop::TrayMenu> menus;
    bool fail = false;
    std::expected<void, std::string> replace_menu(const desktop::TrayMenu& menu) override {
        if (fail) return std::unexpected(std::string("the host refused"));
        menus.push_back(menu);
        return {};
    }
};

// Builds a state whose data and audio live in the scratch folder, with an empty queue store. The
// notifier and the "window in front" test are passed in, because they decide where a transcription
// notice goes.
std::shared_ptr<flows::AppState> app_state(const testing::ScratchFolder& folder,
                                           std::shared_ptr<platform::Notifier> notifier,
                                           std::function<bool()> in_front) {
    app::AppDataPaths paths;
    paths.data_dir = folder.path();
    paths.audio_dir = folder / "audio";
    flows::AppStateSettings settings;
    settings.notifier = std::move(notifier);
    settings.main_window_in_front = std::move(in_front);
    return flows::new_app_state(paths, testing::client_for("http://127.0.0.1:9"),
                                std::make_shared<queue::QueueHandle>(queue::QueueStore{}), std::move(settings));
}

// Runs a synchronous command and hands back its reply. The callback writes into a local by
// reference, which holds only because a synchronous command answers before dispatch returns. An
// unknown name or a missing reply fails the test, and the "no reply" error then stands in so that
// an empty optional is never dereferenced.
CommandReply call(const CommandDispatcher& dispatcher, const std::string& name, Json args) {
    std::optional<CommandReply> reply;
    EXPECT_TRUE(
        dispatcher.dispatch(name, std::move(args), CallContext{"main"}, [&](CommandReply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply) << name << " is synchronous";
    return reply ? std::move(*reply) : CommandReply(std::unexpected(std::string("no reply")));
}

// The order of the members matters: the state is built from the folder, the notifier and
// `in_front`, and the dispatcher from the pool, so each must be declared after what it uses. Each
// test registers only the commands it needs on the shared dispatcher.
class TrayCommands : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the state is told to shut down while the pool, the
    // notifier and `in_front` still exist.
    void TearDown() override { state->request_shutdown(); }

    testing::ScratchFolder folder;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    bool in_front = false;
    // The lambda captures the fixture and reads `in_front` at each call, so a test can change the
    // flag after the commands have been registered.
    std::shared_ptr<flows::AppState> state = app_state(folder, notifier, [this] { return in_front; });
    WorkerPool pool{1};
    CommandDispatcher dispatcher{pool};
};

// One command, two outcomes: with the window behind, the notice goes to the notifier; with it in
// front, only the log line is written. The reply is null either way, so the page cannot tell the
// two apart from it.
TEST_F(TrayCommands, TheTranscriptionNoticeIsNativeOnlyWhileTheWindowIsNotInFront) {
    register_transcription_notice_commands(dispatcher, state);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(dispatcher, "notify_transcription_complete", {{"title", "Point hebdo"}}), CommandReply(nullptr));
    EXPECT_EQ(call(dispatcher, "notify_transcription_complete", {{"title", ""}}), CommandReply(nullptr));
    // From here the same registered command takes the other branch, with no new registration.
    in_front = true;
    EXPECT_EQ(call(dispatcher, "notify_transcription_complete", {{"title", "Revue"}}), CommandReply(nullptr));
    // All three calls leave a line on standard output, while the notifier's list below holds two
    // entries. The third line says that the notice stayed inside the application.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[NOTIF] Transcription terminée: Point hebdo\n"
              "[NOTIF] Transcription terminée: \n"
              "[NOTIF] Transcription terminée (in-app uniquement, app au 1er plan): Revue\n");
    // An empty title is not refused: it is sent with nothing between the quotes.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Transcription terminée", "\"Point hebdo\" est prêt — Cliquez pour voir le résultat"},
        {"Transcription terminée", "\"\" est prêt — Cliquez pour voir le résultat"},
    };
    EXPECT_EQ(notifier->sent, expected);
}

TEST_F(TrayCommands, WithoutANotificationServiceTheNoticeStillAnswersAtOnce) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    testing::PrivateBus bus;  // nothing serves notifications on it
    ASSERT_TRUE(bus.ready());
    // A state of its own is needed, since the fixture's holds the recording notifier. The window
    // counts as not in front, so the command really takes the path to the desktop notifier.
    auto lonely = app_state(folder, std::make_shared<platform::DesktopNotifier>(bus.address()), [] { return false; });
    CommandDispatcher lonely_dispatcher(pool);
    register_transcription_notice_commands(lonely_dispatcher, lonely);
    // The clock starts after the registration, so that only the command itself is measured.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(lonely_dispatcher, "notify_transcription_complete", {{"title", "x"}}), CommandReply(nullptr));
    // Well under the notifier's 2 s bus time-outs, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // The fixture's tear-down shuts down only its own state, so this one has to be shut down here.
    lonely->request_shutdown();
}

// Asked twice, so that a first read which changed something would show in the second answer.
TEST_F(TrayCommands, ThePendingUpcomingClickIsAlwaysNull) {
    register_transcription_notice_commands(dispatcher, state);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call(dispatcher, "consume_pending_upcoming_click", Json::object()), CommandReply(nullptr));
}

// Follows one command through its three effects: the shell's flag, the detector's flag and the
// tray menu. The sequence is active, then active and paused, then a refused menu, then an argument
// of the wrong type.
TEST_F(TrayCommands, SetRecordingActiveSetsTheFlagsThenReplacesTheMenu) {
    FakeTray tray;
    // The tray is handed over as a plain pointer, so it must outlive every call that may replace
    // the menu. Here it is a local of the test, and nothing is dispatched after the test body
    // ends.
    register_tray_and_shortcut_commands(dispatcher, state, {&tray, nullptr, folder.path()});
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", true}}), CommandReply(nullptr));
    EXPECT_TRUE(desktop::shell_recording_active());
    // The detector keeps a flag separate from the shell's, so both are read: setting just one of
    // them would leave the other out of step.
    EXPECT_TRUE(state->detector.with([](desktop::VideoAppDetector& d) { return d.recording_in_progress->load(); }));
    // Asserted rather than expected, because `back()` on an empty vector is undefined.
    ASSERT_EQ(tray.menus.size(), 1u);
    EXPECT_EQ(tray.menus.back(), desktop::build_tray_menu(true, false)) << "an absent paused counts as false";

    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", true}, {"paused", true}}), CommandReply(nullptr));
    EXPECT_EQ(tray.menus.back(), desktop::build_tray_menu(true, true));

    // A refused menu keeps the old one; the flags are set all the same.
    tray.fail = true;
    ::testing::internal::CaptureStderr();
    // An explicit null for `paused` is accepted like an absent key. The reply is still null
    // although the host refuses the menu: the refusal only reaches standard error.
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", false}, {"paused", nullptr}}),
              CommandReply(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[TRAY] set_menu échec : the host refused\n");
    EXPECT_FALSE(desktop::shell_recording_active());
    EXPECT_FALSE(state->detector.with([](desktop::VideoAppDetector& d) { return d.recording_in_progress->load(); }));
    // Still the two menus from the earlier calls, since the refused one was not stored.
    EXPECT_EQ(tray.menus.size(), 2u);

    // A string is not converted to a boolean: the call ends in an error that names the argument
    // and the command. Only the start of the message is compared, so the wording of the detail
    // after it is free to change.
    auto bad = call(dispatcher, "set_recording_active", {{"active", "yes"}});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("invalid args `active` for command `set_recording_active`: ")) << bad.error();
}

// While the recorder's own flag is on, the menu is built from the recorder's two flags and the
// page's arguments are ignored for it. The shell's flag takes the page's value in any case, so the
// two may differ on purpose.
TEST_F(TrayCommands, WhileTheRecorderRecordsTheMenuFollowsItNotThePage) {
    FakeTray tray;
    register_tray_and_shortcut_commands(dispatcher, state, {&tray, nullptr, folder.path()});
    // The recorder's own flags, as its capture sets them: recording, paused.
    auto [recording, paused] = state->recorder.with([](recording::Recorder& recorder) {
        // The handles are copied out, so the test can set the flags later without going back
        // through `with`.
        return std::pair{recorder.recording_flag(), recorder.paused_flag()};
    });
    recording->store(true);
    paused->store(true);
    // The page's save dialog is open: it says "not active".
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", false}, {"paused", true}}), CommandReply(nullptr));
    // The page said false and the recorder says recording and paused: the shell's flag becomes
    // false while the menu is built from (true, true).
    EXPECT_FALSE(desktop::shell_recording_active()) << "the close box still follows the page";
    ASSERT_EQ(tray.menus.size(), 1u);
    EXPECT_EQ(tray.menus.back(), desktop::build_tray_menu(true, true)) << "Reprendre and Arrêter, not Démarrer";

    paused->store(false);
    // Now the page claims paused and the recorder does not. The menu comes out as (true, false),
    // so `paused` is overruled as well as `active`.
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", true}, {"paused", true}}), CommandReply(nullptr));
    EXPECT_EQ(tray.menus.back(), desktop::build_tray_menu(true, false)) << "the recorder is not paused";

    // With the recorder stopped, the page and the recorder agree again, and the menu offers
    // neither a recording nor a paused state.
    recording->store(false);
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", false}}), CommandReply(nullptr));
    EXPECT_EQ(tray.menus.back(), desktop::build_tray_menu(false, false));
}

// A null tray is a valid setup: the menu step is skipped and the command still succeeds.
TEST_F(TrayCommands, SetRecordingActiveWithoutATrayOnlySetsTheFlags) {
    register_tray_and_shortcut_commands(dispatcher, state, {nullptr, nullptr, folder.path()});
    EXPECT_EQ(call(dispatcher, "set_recording_active", {{"active", true}, {"paused", false}}), CommandReply(nullptr));
    EXPECT_TRUE(desktop::shell_recording_active());
}

}  // namespace
}  // namespace vantrel::commands
