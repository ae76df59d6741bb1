// This user's folders behind the path patterns' variables. The program's own
// folders are those it keeps its data, cache and logs in, each named after
// the program under the desktop's folder of that kind.

#include "app/data_dir_location.h"
#include "config/capability_table.h"
#include "platform/folders.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

fs::path or_none(const std::optional<fs::path>& folder) { return folder.value_or(fs::path()); }

fs::path program_folder_in(const std::optional<fs::path>& desktop_folder) {
    return desktop_folder ? *desktop_folder / app::kDataDirName : fs::path();
}

}  // namespace

BaseFolders resolve_base_folders() {
    using platform::UserFolder;
    BaseFolders folders;
    folders.home = or_none(platform::user_folder(UserFolder::Home));
    folders.download = or_none(platform::user_folder(UserFolder::Downloads));
    folders.document = or_none(platform::user_folder(UserFolder::Documents));
    folders.desktop = or_none(platform::user_folder(UserFolder::Desktop));
    folders.temp = or_none(platform::user_folder(UserFolder::Temporary));
    folders.app_data = or_none(app::data_dir_location());
    folders.app_config = program_folder_in(platform::user_config_folder());
    folders.app_local_data = program_folder_in(platform::local_data_folder());
    folders.app_cache = program_folder_in(platform::user_cache_folder());
    // The daily logs live in the data folder.
    folders.app_log = folders.app_data.empty() ? fs::path() : folders.app_data / "logs";
    return folders;
}

}  // namespace vantrel::config
