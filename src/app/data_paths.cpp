#include "app/data_paths.h"

#include <fmt/format.h>

#include "app/data_dir_location.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace vantrel::app {

std::string DataDirError::text() const {
    if (kind == Kind::NoDataDir) return "no data directory available on this platform";
    return fmt::format("failed to create directory {}: {}", path.string(), platform::os_error_text(error));
}

std::expected<AppDataPaths, DataDirError> AppDataPaths::resolve() {
    auto data_dir = data_dir_location();
    if (!data_dir) return std::unexpected(DataDirError{});

    AppDataPaths paths;
    paths.data_dir = *data_dir;
    paths.audio_dir = *data_dir / "audio";
    paths.local_data_dir = platform::local_data_folder().value_or(*data_dir);
    paths.queue_path = *data_dir / "queue.json";
    paths.results_path = *data_dir / "results.json";

    for (const auto* folder : {&paths.data_dir, &paths.audio_dir, &paths.local_data_dir}) {
        if (auto made = platform::create_private_dirs(*folder); !made)
            return std::unexpected(DataDirError{DataDirError::Kind::CreateDir, *folder,
                                                std::error_code(made.error().number(), std::system_category())});
    }
    // Folders made wider by an older version or by hand: the program's own
    // folders are private again (the local data folder is the desktop's, not ours).
    for (const auto* folder : {&paths.data_dir, &paths.audio_dir}) (void)platform::narrow_private_folder(*folder);
    return paths;
}

}  // namespace vantrel::app
