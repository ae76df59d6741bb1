// The stand-alone system-audio recording on a capture object that records
// nothing itself: its file names, and the answers without a capture object.

#include "recording/standalone_system_audio.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/utc_time.h"
#include "support/scratch_folder.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;

// Stands in for a sound capture by holding only the path between start and stop. It creates no
// file, so whatever the folder holds was put there by the test. A second start and a stop without
// a start are refused, which gives the functions under test real errors to pass on.
class RememberingCapture final : public SystemAudioCapture {
public:
    bool has_permission() override { return true; }
    std::expected<bool, SystemAudioError> request_permission() override { return true; }
    std::expected<void, SystemAudioError> start(const fs::path& path) override {
        if (path_) return std::unexpected(SystemAudioError::already_recording());
        path_ = path;
        return {};
    }
    std::expected<std::optional<fs::path>, SystemAudioError> stop() override {
        if (!path_) return std::unexpected(SystemAudioError::not_recording());
        // The exchange hands out the path and empties the field in one step, so a repeated stop
        // finds nothing and is refused.
        return std::exchange(path_, std::nullopt);
    }
    bool is_recording() override { return path_.has_value(); }

private:
    std::optional<fs::path> path_;
};

TEST(StandaloneSystemAudioTest, AFileOfTheSameNameIsNeverReplaced) {
    testing::ScratchFolder folder;
    // The names of this second and the next are taken already.
    const auto now = std::chrono::system_clock::now();
    std::vector<fs::path> taken;
    // The start reads the clock after this point and may fall into the next second. With both
    // names taken, the plain name is in use either way and the outcome does not depend on timing.
    for (auto at : {now, now + std::chrono::seconds(1)}) {
        taken.push_back(folder / ("system_audio_" + app::format_local_time(at, "%Y%m%d_%H%M%S") + ".wav"));
        testing::write_file(taken.back(), "an earlier recording");
    }
    SystemAudioAccess access(std::make_unique<RememberingCapture>());
    auto started = start_standalone_system_audio(access, folder.path());
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_TRUE(std::find(taken.begin(), taken.end(), *started) == taken.end()) << *started;
    // The plain name counts as the first, so the first free one ends in "-2".
    EXPECT_TRUE(started->filename().string().ends_with("-2.wav")) << *started;
    EXPECT_EQ(system_audio_status(access).recording, true);
    // The first recording is still running here, so this start has to fail.
    EXPECT_EQ(start_standalone_system_audio(access, folder.path()).error().text(), "system audio: Already recording");

    auto stopped = stop_standalone_system_audio(access);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, *started);
    EXPECT_EQ(stop_standalone_system_audio(access).error().text(), "system audio: Not recording");
    for (const auto& path : taken) EXPECT_EQ(testing::read_file(path), "an earlier recording");
}

TEST(StandaloneSystemAudioTest, WithoutACaptureObjectTheStartFailsAndTheStopHasNothing) {
    SystemAudioAccess access(nullptr);
    EXPECT_EQ(start_standalone_system_audio(access, "/tmp").error().text(),
              "system audio: System audio capture not available");
    auto stopped = stop_standalone_system_audio(access);
    // Unlike the stop of an idle capture object, which is an error, a stop with no object at all
    // succeeds with an empty path.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, std::nullopt);
    const auto status = system_audio_status(access);
    EXPECT_FALSE(status.available);
    EXPECT_FALSE(status.recording);
}

}  // namespace
}  // namespace vantrel::recording
