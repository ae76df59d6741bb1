#pragma once
// An application state over a scratch data folder ("data", "data/audio",
// "data/queue.json") whose backend and connectivity probe are the stand-in
// backend at `base_url`. The settings' probe URL is filled in here.

#include <filesystem>
#include <memory>
#include <string>

#include "../backend/backend_test_helpers.h"
#include "flows/app_state.h"
#include "support/scratch_folder.h"

namespace vantrel::flows {

inline std::shared_ptr<AppState> app_state_on_stub(const testing::ScratchFolder& folder, const std::string& base_url,
                                                   AppStateSettings settings = {}, bool instant_upload_pacing = true) {
    app::AppDataPaths paths;
    paths.data_dir = folder / "data";
    paths.audio_dir = folder / "data/audio";
    paths.queue_path = folder / "data/queue.json";
    std::filesystem::create_directories(paths.audio_dir);
    queue::QueueStore store;
    store.path = paths.queue_path;
    store.audio_dir = paths.audio_dir;
    settings.probe_url = base_url + "/generate_204";
    auto api = testing::client_for(base_url);
    if (instant_upload_pacing) api.upload_pacing.sleep = [](std::chrono::milliseconds) {};
    return new_app_state(paths, std::move(api), std::make_shared<queue::QueueHandle>(std::move(store)),
                         std::move(settings));
}

}  // namespace vantrel::flows
