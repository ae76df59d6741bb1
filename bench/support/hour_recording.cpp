/*
 * Generates the long source tracks once per HourLongRecording and builds application states whose
 * recorder links to them instead of capturing sound. Each call to linked_app_state wires a new
 * queue, HTTP client and set of devices to the given folder and stub. The devices keep only the
 * tracks' paths, so the HourLongRecording has to outlive every start made through the state.
 */
#include "support/hour_recording.h"

#include <stdlib.h>

#include <cstdlib>

#include <fmt/format.h>

#include "backend/api_client.h"
#include "platform/http_client.h"
#include "support/linked_recording.h"
#include "support/recording_files.h"

namespace vantrel::bench {

namespace fs = std::filesystem;

HourLongRecording::HourLongRecording(std::string_view name) {
    // mkdtemp replaces the X's inside this string, which then holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / fmt::format("vantrel-{}-XXXXXX", name)).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    mic = dir / "source-mic.wav";
    system = dir / "source-system.wav";
    fmt::print(stderr, "generating a {}-minute Both recording in {} ...\n", kHourSeconds / 60, dir.string());
    write_noisy_tone_track(mic, 1, kLinkedTrackRate, kHourSeconds, 440.0);
    write_noisy_tone_track(system, 2, kLinkedTrackRate, kHourSeconds, 1000.0);
}

HourLongRecording::~HourLongRecording() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::expected<std::shared_ptr<flows::AppState>, std::string> linked_app_state(const HourLongRecording& recording,
                                                                              const fs::path& data,
                                                                              testing::BackendStub& stub) {
    // Creates `data` as well, being the parent of the audio folder.
    fs::create_directories(data / "audio");
    app::AppDataPaths paths;
    paths.data_dir = data;
    paths.audio_dir = data / "audio";
    paths.queue_path = data / "queue.json";
    // The store gets the same queue file and audio folder as `paths`, so both describe one data
    // folder.
    queue::QueueStore store;
    store.path = paths.queue_path;
    store.audio_dir = paths.audio_dir;
    flows::AppStateSettings settings;
    settings.probe_url = stub.base_url() + "/generate_204";
    settings.recorder_devices = linking_devices(recording.mic, recording.system);
    auto http = platform::HttpClient::create(platform::HttpClientSettings{});
    if (!http) return std::unexpected(std::string("no HTTP client"));
    return flows::new_app_state(paths, backend::ApiClient{stub.base_url(), "desktop-bench", *http},
                                std::make_shared<queue::QueueHandle>(std::move(store)), std::move(settings));
}

}  // namespace vantrel::bench
