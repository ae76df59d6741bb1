#include "audio/recorder_log.h"

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "app/console.h"
#include "app/data_dir_location.h"
#include "platform/files.h"

namespace vantrel::audio {

std::filesystem::path recorder_log_path() {
    auto folder = app::data_dir_location();
    if (!folder) return kRecorderLogFileName;
    return *folder / kRecorderLogFileName;
}

void recorder_log(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');
    app::print_out(message);
    try {
        // One write per line, so that lines of concurrent callers do not mix.
        if (auto file = platform::open_owner_only(recorder_log_path(), O_WRONLY | O_APPEND)) {
            (void)platform::write_all(file->get(),
                                      std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        }
    } catch (...) {
        // Only memory exhaustion can throw here; the line has reached the
        // standard output already.
    }
}

}  // namespace vantrel::audio
