// Files dragged from another program onto a real window: a small GTK drag
// source, moved by xdotool as a user would, offers a uri list; the page
// hears one enter notice and the drop with the local paths, or the leave
// notice and no drop. Runs under the desktop-session fixture (a private X
// server with a window manager).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dropped_file_command.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

using Json = nlohmann::json;
using test::run_main_loop_for;
using test::wait_for_page_value;

// Performs real drag and drop against a live web window and compares what the page heard with the
// expected list of events. The fixture serves a page, shows the window and starts recording into
// window.heard; each test then has drag() run an outside process as the source and returns that
// record as JSON. The record is not cleared between drags, so a later drag in one test counts on
// from the earlier ones. A last test calls local_paths_from_uris directly, with no window.
constexpr const char* kListening = R"js(
    window.heard = [];
    for (const name of ['window-file-drag-enter', 'window-file-drag-leave', 'window-file-drop']) {
      window.__VANTREL__.event.listen(name, (e) => window.heard.push([name, e.payload]));
    }
    window.__VANTREL__ && document.readyState === 'complete' ? 'yes' : '')js";

// Percent-encodes an absolute path into a file URI, as a file manager would offer it, so the names
// with spaces and accents below reach the drop in encoded form. GLib allocates the text, hence the
// copy and the g_free.
std::string file_uri(const std::filesystem::path& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
}

// Members are built in declaration order and destroyed in reverse: the window takes the bridge and
// the drop handler takes the window's view, so bridge_ has to come first and drop_ after window_.
class FileDropTest : public ::testing::Test {
protected:
    FileDropTest() {
        commands::register_dropped_file_command(bridge_.dispatcher);
        test::serve_one_page("<!doctype html><meta charset=\"utf-8\"><title>drop</title><p>page</p>");
        // The page must already be served when this load starts, and the listeners can only be
        // added once it has loaded, which is why the constructor ends by waiting for "yes".
        window_.load(std::string(kAppOrigin) + "/index.html");
        gtk_window_set_default_size(window_.window(), 500, 400);
        gtk_window_move(window_.window(), 400, 200);
        window_.show();
        EXPECT_EQ(wait_for_page_value(window_.view(), kListening), "yes");
    }

    // Runs the drag source to its end, the loop turning meanwhile, and
    // returns what the page heard once it stays the same for a moment.
    Json drag(const std::string& mode, const std::vector<std::string>& uris, std::size_t expected_events) {
        // The pointer is moved in screen coordinates, so the view's real origin is asked for
        // instead of relying on the 400, 200 given to gtk_window_move: a window manager may shift
        // it for its frame. With an origin of (400, 225) the target would be (600, 375), well
        // inside the 500 by 400 window.
        GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(window_.view()));
        int x = 0, y = 0;
        gdk_window_get_origin(view_window, &x, &y);
        const std::string script = VANTREL_SOURCE_DIR "/tests/shell/drag_source.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, std::to_string(x + 200), std::to_string(y + 150),
                                         mode};
        args.insert(args.end(), uris.begin(), uris.end());
        // These pointers lead into the strings of args, so args must not grow or change from here
        // until the spawn. The list ends with a null, as g_spawn_async requires.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        bool ended = false;
        int status = -1;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the child watch
        // below could not report its exit status.
        EXPECT_TRUE(
            g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
            << (error ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
            return nullptr;
        }
        // Carries two pointers through the single data argument of the C callback, which cannot
        // capture anything.
        struct Ended {
            bool* ended;
            int* status;
        } watch{&ended, &status};
        g_child_watch_add(
            pid,
            [](GPid child, gint code, gpointer data) {
                auto* w = static_cast<Ended*>(data);
                *w->status = code;
                *w->ended = true;
                g_spawn_close_pid(child);
            },
            &watch);
        // The source runs as a separate process while this loop keeps GTK answering it; blocking
        // on the child instead would stall the drag, since the window could not handle its events.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ended && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "the drag source failed";
        // Gives an empty string, and so is asked again, until enough events are there. The result
        // is ignored: if events are missing, the caller's comparison shows which.
        const std::string count = "window.heard.length >= " + std::to_string(expected_events) +
                                  " ? JSON.stringify(window.heard) : ''";
        wait_for_page_value(window_.view(), count, std::chrono::seconds(3));
        // Time for surplus events to arrive, such as a second enter or a drop after a leave, so
        // that they end up in the returned list and fail the comparison.
        run_main_loop_for(std::chrono::milliseconds(200));
        return Json::parse(wait_for_page_value(window_.view(), "JSON.stringify(window.heard)"));
    }

    // What the page's read_dropped_audio_file of `path` gives: the length of
    // the bytes, or the text it was refused with.
    Json read_in_page(const std::filesystem::path& path) {
        // A new slot for each call, so that a value left by an earlier read can't be taken for
        // this one.
        static int counter = 0;
        const std::string slot = "window.__read" + std::to_string(++counter);
        // The call gives a promise, which can't be waited for here: the script returns 'started'
        // at once and the outcome goes to the slot, polled next. A length of 0 is stored as the
        // text "0", which is not empty and so ends the wait.
        wait_for_page_value(window_.view(), "window.__VANTREL__.core.invoke('read_dropped_audio_file', { path: " +
                                                Json(path.string()).dump() + " }).then((b) => { " + slot +
                                                " = JSON.stringify(b.length); }, (e) => { " + slot +
                                                " = JSON.stringify({refused: String(e)}); }); 'started'");
        return Json::parse(wait_for_page_value(window_.view(), slot + " || ''", std::chrono::seconds(10)));
    }

    test::TestBridge bridge_;
    WebWindow window_{"main", bridge_.bridge};
    FileDrop drop_{GTK_WIDGET(window_.view()), bridge_.events};
    vantrel::testing::ScratchFolder scratch_;
};

TEST_F(FileDropTest, TwoFilesGiveOneEnterThenTheirPathsInOrder) {
    const auto first = scratch_.path() / "b-first.wav";
    const auto second = scratch_.path() / "a-second.wav";
    std::ofstream(first) << "RIFF";
    std::ofstream(second) << "RIFF";
    // The names sort opposite to the order they are offered in, so a sorted list would fail.
    const Json heard = drag("drop", {file_uri(first), file_uri(second)}, 2);
    EXPECT_EQ(heard, Json::array({Json::array({"window-file-drag-enter", Json::object()}),
                                  Json::array({"window-file-drop", {{"paths", {first.string(), second.string()}}}})}));
}

TEST_F(FileDropTest, ADragThatLeavesGivesTheLeaveNoticeAndNoDrop) {
    const auto file = scratch_.path() / "one.wav";
    std::ofstream(file) << "RIFF";
    const Json heard = drag("leave", {file_uri(file)}, 2);
    EXPECT_EQ(heard, Json::array({Json::array({"window-file-drag-enter", Json::object()}),
                                  Json::array({"window-file-drag-leave", Json::object()})}));
}

TEST_F(FileDropTest, FoldersAndRemoteAddressesAreLeftOutAndNamesArriveExactly) {
    const auto folder = scratch_.path() / "dossier.wav";
    std::filesystem::create_directory(folder);
    const auto file = scratch_.path() / "réunion du lundi é.wav";
    std::ofstream(file) << "RIFF";
    // Four addresses, one path expected: a folder is left out even when named like a sound file,
    // as are an http address and a file URI that names another host.
    const Json heard = drag(
        "drop", {file_uri(folder), "http://example.invalid/a.wav", file_uri(file), "file://elsewhere/x.wav"}, 2);
    EXPECT_EQ(heard, Json::array({Json::array({"window-file-drag-enter", Json::object()}),
                                  Json::array({"window-file-drop", {{"paths", Json::array({file.string()})}}})}));
}

// The page reads the files of the last drop, and no other file: not one of
// the same folder, not one of an earlier drop.
TEST_F(FileDropTest, ThePageReadsOnlyTheFilesOfTheLastDrop) {
    const auto first = scratch_.path() / "entretien.wav";
    const auto second = scratch_.path() / "b.mp3";
    const auto other = scratch_.path() / "autre.wav";
    std::ofstream(first) << "RIFF1";
    std::ofstream(second) << "ID3";
    std::ofstream(other) << "RIFF22";
    drag("drop", {file_uri(first), file_uri(second)}, 2);
    EXPECT_EQ(read_in_page(first), 5);
    EXPECT_EQ(read_in_page(second), 3);
    EXPECT_EQ(read_in_page(other), (Json{{"refused", "Fichier non déposé sur la fenêtre: " + other.string()}}));
    // The same file by another name is not the dropped path.
    const auto same = scratch_.path() / "." / "entretien.wav";
    EXPECT_EQ(read_in_page(same), (Json{{"refused", "Fichier non déposé sur la fenêtre: " + same.string()}}));

    // Expects 4 because the first drag's enter and drop are still in window.heard. This drop
    // replaces the readable set: autre.wav now gives its 6 bytes and entretien.wav is refused.
    drag("drop", {file_uri(other)}, 4);
    EXPECT_EQ(read_in_page(other), 6);
    EXPECT_EQ(read_in_page(first), (Json{{"refused", "Fichier non déposé sur la fenêtre: " + first.string()}}));
}

TEST(FileDropPaths, AThousandPathsAtMostAndOnlyFileUris) {
    std::vector<std::string> uris;
    // 1500 valid addresses against a limit of 1000: the first ones are kept, so the last path is
    // number 999, and %20 comes back as a space.
    for (int n = 0; n < 1500; ++n) uris.push_back("file:///tmp/f%20" + std::to_string(n) + ".wav");
    uris.push_back("http://example.invalid/x.wav");
    std::vector<const char*> list;
    for (auto& uri : uris) list.push_back(uri.c_str());
    list.push_back(nullptr);
    const auto paths = local_paths_from_uris(list.data());
    ASSERT_EQ(paths.size(), kMaxDroppedPaths);
    EXPECT_EQ(paths.front(), "/tmp/f 0.wav");
    EXPECT_EQ(paths.back(), "/tmp/f 999.wav");
    // Only the second is kept: localhost counts as this machine and %C3%A9 is the UTF-8 for é. The
    // others have another scheme, no scheme at all, or a byte, FF, that can't occur in UTF-8.
    const char* odd[] = {"https://x/y", "file://localhost/tmp/%C3%A9.wav", "relative.wav", "file:///tmp/%FF.wav",
                         nullptr};
    EXPECT_EQ(local_paths_from_uris(odd), (std::vector<std::string>{"/tmp/é.wav"}));
}

}  // namespace
}  // namespace vantrel::shell
