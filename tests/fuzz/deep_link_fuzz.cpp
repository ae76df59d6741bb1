// A launch's arguments (one a line) and a second launch's deep-link payload.

#include <string>
#include <vector>

#include "desktop/deep_links.h"
#include "fuzz_support.h"

namespace {

bool has_blank_or_control(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    static const bool sink = (install_event_sink(std::make_shared<fuzz::SerialisingSink>()), true);
    (void)sink;
    const std::string_view text = fuzz::as_text(data, size);

    std::vector<std::string> arguments;
    for (std::size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        arguments.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto links = desktop::deep_links_in_arguments(arguments);
    for (const std::string& link : links) {
        // A link is in its normal form already, with nothing that splits a
        // log line, and reads back as itself in the running instance.
        if (has_blank_or_control(link) || !link.starts_with("vantrel:")) __builtin_trap();
        if (desktop::normal_url(link) != link) __builtin_trap();
    }
    desktop::forward_deep_link(desktop::deep_link_payload(links));
    desktop::forward_deep_link(text);
    return 0;
}
