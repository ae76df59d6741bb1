/*
 * Wraps GLib's UTF-8 functions, copying each result into a std::string and releasing GLib's buffer
 * with g_free.
 */
#include "app/text_case.h"

#include <glib.h>

#include <memory>

namespace vantrel::app {

std::string unicode_lowercase(std::string_view text) {
    // g_utf8_strdown needs valid input. With an explicit length, validation also rejects a NUL
    // byte, so text holding one comes back unchanged.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
    return lower ? std::string(lower.get()) : std::string(text);
}

std::string lossy_utf8(std::string_view bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                    &g_free);
    return valid ? std::string(valid.get()) : std::string();
}

}  // namespace vantrel::app
