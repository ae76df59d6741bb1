#include "app/text_case.h"

#include <glib.h>

#include <memory>

namespace vantrel::app {

std::string unicode_lowercase(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                     &g_free);
    return lower ? std::string(lower.get()) : std::string(text);
}

}  // namespace vantrel::app
