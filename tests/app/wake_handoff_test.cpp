// The wake file in this process: its exact text, and what one look of the
// watcher does with fresh, stale and broken files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "app/event_sink.h"
#include "app/wake_handoff.h"
#include "support/recording_event_sink.h"
#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

// Gives each test a recording sink and a scratch data folder. The event sink is installed for the
// whole process, so TearDown clears it to keep later tests from emitting into this one.
class WakeHandoffTest : public ::testing::Test {
protected:
    void SetUp() override { install_event_sink(sink_); }
    void TearDown() override { install_event_sink(nullptr); }

    std::shared_ptr<testing::RecordingEventSink> sink_ = std::make_shared<testing::RecordingEventSink>();
    ScratchFolder data_;
};

TEST_F(WakeHandoffTest, TheSignalIsSortedIndentedByTwoBlanksWithoutAFinalLineFeed) {
    EXPECT_EQ(wake_signal_text({"/usr/bin/vantrel", "--flag"}, "/home/é", 1700000000123),
              "{\n  \"args\": [\n    \"/usr/bin/vantrel\",\n    \"--flag\"\n  ],\n  \"cwd\": \"/home/é\",\n"
              "  \"timestamp_ms\": 1700000000123\n}");
    EXPECT_EQ(wake_signal_text({}, std::nullopt, 5), "{\n  \"args\": [],\n  \"cwd\": null,\n  \"timestamp_ms\": 5\n}");
    // The byte 0xFF never occurs in valid UTF-8. EF BF BD is U+FFFD, the replacement character, so
    // a damaged argument keeps its place in the list.
    EXPECT_EQ(wake_signal_text({"a\xff"}, "/bad\xff", 5),
              "{\n  \"args\": [\n    \"a\xEF\xBF\xBD\"\n  ],\n  \"cwd\": null,\n  \"timestamp_ms\": 5\n}")
        << "a folder that is not text is null; arguments are repaired";
}

TEST_F(WakeHandoffTest, TheWrittenFileIsPrivateAndLeavesNoTemporaryFile) {
    ::testing::internal::CaptureStderr();
    // This reading and the one after the write bracket the stored time, so it can be checked
    // without a fixed clock.
    const auto before = utc_now_ms();
    write_wake_file(data_.path(), {"prog", "x"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[INSTANCE-LOCK] wake.json déposé → instance #1 va focus\n");
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(permission_bits(data_ / "wake.json"), 0600);
    auto written = nlohmann::ordered_json::parse(read_file(data_ / "wake.json"));
    EXPECT_EQ(written["args"], nlohmann::ordered_json::array({"prog", "x"}));
    EXPECT_EQ(written["cwd"], fs::current_path().string());
    EXPECT_GE(written["timestamp_ms"].get<std::int64_t>(), before);
    EXPECT_LE(written["timestamp_ms"].get<std::int64_t>(), utc_now_ms());
    // Counts everything in the folder: a single entry means wake.json is there and no temporary
    // file was left beside it.
    std::vector<fs::path> entries(fs::directory_iterator(data_.path()), fs::directory_iterator());
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(WakeHandoffTest, AFreshFileIsTakenAndForwardedWithTheWindowBroughtForward) {
    constexpr std::int64_t kNow = 1'700'000'000'000;
    // The limit is inclusive and works in both directions: 5000 ms before or after now is still
    // fresh, while the stale cases begin at 5001 ms before and 6000 ms after.
    for (std::int64_t written : {kNow, kNow - 5000, kNow + 5000}) {
        SCOPED_TRACE(written);
        sink_->take();  // drops what the previous round emitted
        const std::string text = wake_signal_text({"prog"}, "/tmp", written);
        write_file(data_ / "wake.json", text);
        int presented = 0;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(check_wake_file(data_.path(), kNow, [&] { ++presented; }), WakeCheck::Woken);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[WAKE-WATCHER] 2e instance détectée → focus + relai args\n");
        EXPECT_EQ(presented, 1);
        // Taking the file away keeps the next look from waking the window again for the same
        // launch.
        EXPECT_FALSE(fs::exists(data_ / "wake.json"));
        // Keeping the members in written order lets the event's dump be compared with the file's
        // text byte for byte.
        const auto events = sink_->take_in_written_order();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "second-instance-launched");
        EXPECT_EQ(events[0].second.dump(2), text) << "the file's object, members in its order";
    }
}

TEST_F(WakeHandoffTest, AStaleFileIsRemovedAndReportedWithItsExactDifference) {
    constexpr std::int64_t kNow = 1'700'000'000'000;
    struct Case {
        std::string timestamp;  // the member's JSON text; empty: no member
        std::string delta;
    };
    // The difference is now minus the written time. For the lowest 64-bit value that is
    // 1700000000000 + 9223372036854775808 = 9223373736854775808, more than a signed 64-bit integer
    // holds, so it must not be computed in one. A missing member, a fraction or a string counts as
    // time 0, which makes the difference equal to now.
    const Case cases[] = {
        {"-9223372036854775808", "9223373736854775808"},
        {"9223372036854775807", "-9223370336854775807"},
        {std::to_string(kNow - 6000), "6000"},
        {std::to_string(kNow + 6000), "-6000"},
        {std::to_string(kNow - 5001), "5001"},
        {"", "1700000000000"},
        {"9223372036854775808", "1700000000000"},  // beyond 64 bits counts as 0
        {"1.5", "1700000000000"},
        {"\"1700000000000\"", "1700000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timestamp);
        // The closing brace is added when the file is written, so the time member can be left out
        // entirely.
        std::string text = "{\"args\": [], \"cwd\": null";
        if (!c.timestamp.empty()) text += ", \"timestamp_ms\": " + c.timestamp;
        write_file(data_ / "wake.json", text + "}");
        bool presented = false;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(check_wake_file(data_.path(), kNow, [&] { presented = true; }), WakeCheck::Stale);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[WAKE-WATCHER] wake.json stale (Δ=" + c.delta + "ms) — ignoré\n");
        EXPECT_FALSE(presented);
        EXPECT_FALSE(fs::exists(data_ / "wake.json"));
    }
    // The clock itself at its extremes.
    write_file(data_ / "wake.json", "{\"timestamp_ms\": -9223372036854775808}");
    ::testing::internal::CaptureStderr();
    // The largest difference two signed 64-bit values can have: the maximum minus the minimum is
    // 2^64 - 1. The callback may be empty because a stale file doesn't call it.
    EXPECT_EQ(check_wake_file(data_.path(), std::numeric_limits<std::int64_t>::max(), {}), WakeCheck::Stale);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[WAKE-WATCHER] wake.json stale (Δ=18446744073709551615ms) — ignoré\n");
    // The sink is not emptied between rounds, so this covers every stale file above.
    EXPECT_TRUE(sink_->take().empty());
}

TEST_F(WakeHandoffTest, ABrokenOrUnreadableFileIsRemovedSilently) {
    // An empty folder is the ordinary case and has its own result, distinct from a file that can't
    // be used.
    EXPECT_EQ(check_wake_file(data_.path(), 0, {}), WakeCheck::NoFile);
    write_file(data_ / "wake.json", "{not json");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_wake_file(data_.path(), 0, {}), WakeCheck::NotJson);
    // A broken file is removed as well, or each later look would find it again.
    EXPECT_FALSE(fs::exists(data_ / "wake.json"));
    // Nested deeper than any JSON the program reads (200,000 levels once
    // took the instance down): no signal.
    for (std::size_t depth : {128u, 200'000u}) {
        // The brackets balance, so the text is well formed and its depth is what matters. 128
        // levels are already too many.
        write_file(data_ / "wake.json", std::string(depth, '[') + std::string(depth, ']'));
        EXPECT_EQ(check_wake_file(data_.path(), 0, {}), WakeCheck::NotJson) << depth;
        EXPECT_FALSE(fs::exists(data_ / "wake.json"));
    }
    // A folder of that name exists but can't be read as a file, whatever the user's permissions,
    // so this also works when the tests run as root.
    fs::create_directory(data_ / "wake.json");
    EXPECT_EQ(check_wake_file(data_.path(), 0, {}), WakeCheck::Unreadable);
    // The capture began before the first broken file was looked at, so this shows that none of
    // these cases printed to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sink_->take().empty());
}

}  // namespace
}  // namespace vantrel::app
