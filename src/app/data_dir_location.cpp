/*
 * Appends kDataDirName to the platform's roaming folder; when that lookup yields nothing, so does
 * this.
 */
#include "app/data_dir_location.h"

#include "platform/folders.h"

namespace vantrel::app {

std::optional<std::filesystem::path> data_dir_location() {
    auto roaming = platform::roaming_data_folder();
    if (!roaming) return std::nullopt;
    return *roaming / kDataDirName;
}

}  // namespace vantrel::app
