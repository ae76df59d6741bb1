#pragma once
// An idle application state over a scratch data folder, for tests of what
// registering and calling commands leaves behind. Its backend is an address
// where nothing answers.

#include <memory>

#include "../backend/backend_test_helpers.h"
#include "flows/app_state.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {

inline std::shared_ptr<flows::AppState> idle_app_state(const testing::ScratchFolder& folder) {
    app::AppDataPaths paths;
    paths.data_dir = folder.path();
    paths.audio_dir = folder / "audio";
    return flows::new_app_state(paths, testing::client_for("http://127.0.0.1:9"),
                                std::make_shared<queue::QueueHandle>(queue::QueueStore{}), flows::AppStateSettings{});
}

}  // namespace vantrel::commands
