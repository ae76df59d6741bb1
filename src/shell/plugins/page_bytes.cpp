/*
 * Turns a JSON value from the page into a byte string, decoding text or checking and narrowing
 * list elements.
 */
#include "shell/plugins/page_bytes.h"

#include "app/base64.h"

namespace vantrel::shell {

std::expected<std::string, std::string> read_page_bytes(const commands::Json& value) {
    if (value.is_string()) return app::base64_decode(value.get_ref<const std::string&>());
    if (!value.is_array()) return std::unexpected("a list of bytes or their Base64 text");
    std::string bytes;
    bytes.reserve(value.size());
    for (const commands::Json& byte : value) {
        // The type test comes first, so -1, 1.5 or text is refused before get runs; 255 becomes
        // one byte.
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            return std::unexpected("a list of bytes (integers 0 to 255) or their Base64 text");
        bytes.push_back(static_cast<char>(byte.get<std::uint64_t>()));
    }
    return bytes;
}

}  // namespace vantrel::shell
