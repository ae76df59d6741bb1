// The page's updater commands over their plug-in bodies: the work runs off
// the GTK thread, progress reaches the page's channel as the page reads it,
// an install moves `current` and points the autostart entry at it, and bad
// arguments are refused. The release comes from an HTTPS stand-in on
// 127.0.0.1 and is signed with a throw-away key.

#include "shell/plugins/updater_plugin.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "backend/backend_test_helpers.h"
#include "config/update_test_support.h"
#include "desktop/autostart.h"
#include "support/backend_stub.h"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using testing::ScratchFolder;

// Where a plug-in body leaves its answer, possibly from another thread. The mutex guards both
// other members, and value stays empty until the reply has come.
struct Reply {
    std::mutex mutex;
    std::optional<commands::CommandReply> value;
    std::thread::id thread;
};

// Calls the body, then runs the GTK thread's loop until the reply comes.
commands::CommandReply call(const PluginCommands& plugins, std::string_view key, const Json& args,
                            std::thread::id* answered_on = nullptr) {
    // Shared with the reply callback, so an answer that arrives after the timeout below still
    // writes to live memory.
    auto reply = std::make_shared<Reply>();
    const PluginBody* body = plugins.find(key);
    // A command that was not registered comes back as an error, so the tests see it in the same
    // way as a refused call.
    if (body == nullptr) return std::unexpected(std::string("no body"));
    (*body)(args, PluginCall{"main", {}}, [reply](commands::CommandReply value) {
        std::scoped_lock lock(reply->mutex);
        reply->value = std::move(value);
        reply->thread = std::this_thread::get_id();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Runs whatever is ready without blocking. Channel messages are handed to this thread, so
        // they get delivered only while this loop turns; simply sleeping until the reply came
        // would leave them waiting.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::scoped_lock lock(reply->mutex);
        if (reply->value) {
            // Tells the caller which thread replied, so a test can check that the work was done
            // away from the GTK thread.
            if (answered_on) *answered_on = reply->thread;
            // What the workers queued for the GTK thread before replying.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return std::move(*reply->value);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::unexpected(std::string("no reply within 30 s"));
}

// Sets up an installed 1.8.29, a signed 1.9.0 served over HTTPS, and the updater's commands in
// plugins_. Tests reach the updater through those commands, as a page would, and read the progress
// from channel_messages_.
class UpdaterPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the GTK thread's loop does: work of other threads waits for it.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        // Written before the release file is scripted, because the signature below is computed
        // over the finished archive.
        testing::write_tar_gz(artifact_, {testing::program_entry("#!/bin/sh\necho 1.9.0\n"),
                                          {.name = "lib/data", .content = std::string(700'000, 'd')}});
        // The stub's address is known only at run time, so the release file, the URL guard and the
        // endpoint are all built from it.
        const std::string base = stub_.base_url();
        stub_.script({{"method", "GET"},
                      {"path", "/releases/latest.json"},
                      {"responses",
                       {{{"status", 200},
                         {"body",
                          {{"version", "1.9.0"},
                           {"notes", "Nouveautés"},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", base + "/vantrel-1.9.0.tar.gz"}, {"signature", key_.sign(artifact_)}}}}}}}}}},
                      {"then", "repeat_last"}});
        stub_.script({{"method", "GET"},
                      {"path", "/vantrel-1.9.0.tar.gz"},
                      {"responses", {{{"status", 200}, {"body_file", artifact_.string()}}}},
                      {"then", "repeat_last"}});

        // The installed layout: one folder per version, and `current` as a relative link holding
        // just the folder's name. That is why the tests compare the link with "1.9.0" or "1.8.29"
        // and not with a full path.
        fs::create_directories(data_ / "app/1.8.29");
        testing::write_file(data_ / "app/1.8.29/vantrel", "old");
        fs::create_directory_symlink("1.8.29", data_ / "app/current");

        platform::GuardedFetchSettings fetch_settings;
        fetch_settings.allow_url = config::updater_url_guard({base});
        // The stub's certificate is self-signed, so it has to serve as its own authority for the
        // TLS check to pass.
        fetch_settings.ca_file = certificate_.cert;
        fetch_settings.loopback_exempt_ports = {
            static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)))};
        auto fetch = platform::GuardedFetch::create(std::move(fetch_settings));
        ASSERT_TRUE(fetch);
        config::UpdaterSettings settings{.endpoints = {base + "/releases/latest.json"},
                                         .public_key = key_.public_key(),
                                         .running_version = *config::parse_release_version("1.8.29"),
                                         .download_folder = scratch_ / "cache",
                                         .install = config::InstallFolder::in_data_folder(data_)};
        add_updater_plugin(
            plugins_,
            std::make_shared<config::Updater>(std::move(settings),
                                              std::make_shared<config::GuardedUpdateFetcher>(*fetch)),
            [this](const std::string& window, std::uint64_t channel, const std::string& bytes,
                   std::function<void(bool)> delivered) {
                // Takes the place of the window's channel. The thread is noted so a test can check
                // where delivery happened, and the list has no lock because messages are expected
                // on the GTK thread alone. Each one is confirmed as delivered at once, so the
                // sender is not held up.
                channel_messages_.push_back({window, channel, Json::parse(bytes), std::this_thread::get_id()});
                delivered(true);
            });
    }

    // Matches the acquire in SetUp. A main context has to be released by the thread that owns it.
    void TearDown() override { g_main_context_release(nullptr); }

    struct ChannelMessage {
        std::string window;
        std::uint64_t channel;
        Json message;
        std::thread::id thread;
    };

    // The order of these members matters, since they are initialised from top to bottom: the paths
    // and the certificate need scratch_, and stub_ needs the certificate's files.
    ScratchFolder scratch_;
    fs::path data_ = scratch_ / "data";
    fs::path artifact_ = scratch_ / "vantrel-1.9.0.tar.gz";
    testing::CertificateFiles certificate_ = testing::make_self_signed_certificate(scratch_.path());
    testing::SigningKey key_;
    testing::BackendStub stub_{testing::TlsFiles{certificate_.cert, certificate_.key}};
    // Sends the autostart entry to the scratch folder, so the tests do not touch the entry of the
    // user who runs them.
    testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", (scratch_ / "config").string()};
    PluginCommands plugins_;
    std::vector<ChannelMessage> channel_messages_;
};

TEST_F(UpdaterPluginTest, CheckThenDownloadAndInstallReportProgressToTheChannel) {
    // There must be an autostart entry before the install, pointing somewhere else, so that the
    // check at the end can see it move.
    ASSERT_TRUE(desktop::set_autostart_program("/usr/bin/vantrel"));

    std::thread::id answered_on;
    auto offer = call(plugins_, "plugin:updater|check", {{"timeout", 20000}}, &answered_on);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_NE(answered_on, std::this_thread::get_id());  // not on the GTK thread
    ASSERT_TRUE(offer->is_object()) << offer->dump();
    EXPECT_EQ((*offer)["version"], "1.9.0");
    EXPECT_EQ((*offer)["currentVersion"], "1.8.29");
    EXPECT_EQ((*offer)["notes"], "Nouveautés");
    // The release file in SetUp gives no date.
    EXPECT_TRUE((*offer)["date"].is_null());

    // The page passes a channel as text with its number at the end, so "__CHANNEL__:42" must come
    // out as channel 42 in the messages. The rid from the check says which offer is meant.
    auto done = call(plugins_, "plugin:updater|download_and_install",
                     {{"rid", (*offer)["rid"]}, {"onEvent", "__CHANNEL__:42"}});
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->is_null());

    // Three is the least a download can report here: Started, one Progress and Finished.
    ASSERT_GE(channel_messages_.size(), 3u);
    // The size of the compressed archive on disk, not of the files packed in it. Both the
    // announced length and the sum of the chunks are measured against it.
    const auto size = fs::file_size(artifact_);
    EXPECT_EQ(channel_messages_.front().message, Json({{"event", "Started"}, {"data", {{"contentLength", size}}}}));
    EXPECT_EQ(channel_messages_.back().message, Json({{"event", "Finished"}}));
    std::uint64_t total = 0;
    // Skips the first and the last message, which are checked above. With five messages i runs
    // over 1, 2 and 3. Writing i + 1 < size avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < channel_messages_.size(); ++i) {
        EXPECT_EQ(channel_messages_[i].message["event"], "Progress");
        total += channel_messages_[i].message["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, size);
    for (const auto& message : channel_messages_) {
        EXPECT_EQ(message.window, "main");
        EXPECT_EQ(message.channel, 42u);
        EXPECT_EQ(message.thread, std::this_thread::get_id());  // handed to the GTK thread
    }

    EXPECT_EQ(fs::read_symlink(data_ / "app/current"), "1.9.0");
    const std::string entry = testing::read_file(scratch_ / "config/autostart/vantrel.desktop");
    // The entry names the program through `current` and not through the 1.9.0 folder, so it
    // follows the link when that moves again.
    EXPECT_NE(entry.find("Exec=\"" + (data_ / "app/current/vantrel").string() + "\""), std::string::npos) << entry;
}

TEST_F(UpdaterPluginTest, BadArgumentsAndUnknownUpdatesAreRefused) {
    // expected is searched for as a part of the error text, so the wording around it is free to
    // differ.
    struct Case {
        const char* key;
        Json args;
        const char* expected;
    };
    // No check has run yet, so id 1 is as unknown as id 7. The cases with id 1 still complain
    // about the channel, which shows that the arguments are read before the update is looked up.
    const Case cases[] = {
        {"plugin:updater|download", {{"onEvent", "__CHANNEL__:1"}}, "missing required key rid"},
        {"plugin:updater|download", {{"rid", 1}, {"onEvent", "__CHANNEL__:x"}}, "expected a channel"},
        {"plugin:updater|download", {{"rid", 1}}, "missing required key onEvent"},
        {"plugin:updater|download", {{"rid", 7}, {"onEvent", "__CHANNEL__:1"}}, "no update is known by the id 7"},
        {"plugin:updater|install", {{"rid", 7}}, "no update is known by the id 7"},
        {"plugin:updater|check", {{"timeout", -5}}, "expected milliseconds above 0"},
    };
    for (const auto& item : cases) {
        auto answer = call(plugins_, item.key, item.args);
        ASSERT_FALSE(answer) << item.key << " " << item.args.dump();
        EXPECT_NE(answer.error().find(item.expected), std::string::npos) << answer.error();
    }
    // An offer not yet downloaded is not installed.
    auto offer = call(plugins_, "plugin:updater|check", Json::object());
    ASSERT_TRUE(offer && offer->is_object());
    auto early = call(plugins_, "plugin:updater|install", {{"rid", (*offer)["rid"]}});
    ASSERT_FALSE(early);
    EXPECT_NE(early.error().find("has not been downloaded"), std::string::npos);
    // The refused install must leave the link on the old version.
    EXPECT_EQ(fs::read_symlink(data_ / "app/current"), "1.8.29");
}

TEST_F(UpdaterPluginTest, ClosingWithADownloadInFlightCancelsItAndJoinsItsThread) {
    // Scripts the archive's path anew with a response that hangs, so the download cannot finish by
    // itself and has to be cancelled.
    stub_.script({{"method", "GET"},
                  {"path", "/vantrel-1.9.0.tar.gz"},
                  {"responses", {{{"hang", true}}}},
                  {"then", "repeat_last"}});
    auto offer = call(plugins_, "plugin:updater|check", Json::object());
    ASSERT_TRUE(offer && offer->is_object());
    // No mutex here, unlike in call(): the test reads the reply only after the plug-ins are gone
    // and their threads joined, so nothing can be writing it then.
    auto reply = std::make_shared<std::optional<commands::CommandReply>>();
    (*plugins_.find("plugin:updater|download"))({{"rid", (*offer)["rid"]}, {"onEvent", "__CHANNEL__:1"}},
                                                PluginCall{"main", {}},
                                                [reply](commands::CommandReply value) { *reply = std::move(value); });
    // Wait until the request is out, then close.
    for (int i = 0; i < 500 && stub_.requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits up to 500 * 10 ms for the second request: the first fetched the release
    // file, the second is the archive. Replacing the commands destroys the bodies and what they
    // own, which must cancel the download instead of waiting for it.
    plugins_ = PluginCommands();
    ASSERT_TRUE(reply->has_value());  // answered before the threads were joined
    // The shared pointer holds an optional, which holds the reply, so two stars reach the reply
    // itself. It must be an error.
    ASSERT_FALSE(**reply);
    EXPECT_NE((*reply)->error().find("cancelled"), std::string::npos) << (*reply)->error();
    // No partly downloaded file may stay behind. The folder may also not have been made at all.
    EXPECT_TRUE(!fs::exists(scratch_ / "cache") || fs::is_empty(scratch_ / "cache"));
}

}  // namespace
}  // namespace vantrel::shell
