// The program's own files as another version or a damaged disk may leave
// them: the upload queue ("queue.json") and the preferences.

#include "app/preferences.h"
#include "fuzz_support.h"
#include "queue/queue_file.h"
#include "queue/queue_file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const std::string_view text = fuzz::as_text(data, size);
    auto jobs = queue::parse_queue_file(text);
    if (jobs) {
        // What was read is written again and reads back the same.
        const std::string written = queue::queue_file_text(*jobs);
        auto again = queue::parse_queue_file(written);
        if (!again || queue::queue_file_text(*again) != written) __builtin_trap();
    }
    (void)queue::read_queue_text_fast(text);
    auto preferences = app::parse_preferences_text(text);
    if (preferences) {
        auto file = app::encode_preferences_file(*preferences);
        if (file && !app::parse_preferences_text(*file)) __builtin_trap();
    }
    return 0;
}
