/*
 * Turns the program's raw RGBA pixels into PNG data in memory. One function checks the pixel
 * count, wraps the pixels for GdkPixbuf, enlarges them if asked and encodes them; the other runs
 * it for each icon size and collects the results.
 */
#include "shell/program_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>

namespace vantrel::shell {

std::expected<std::string, std::string> program_icon_png(std::span<const std::uint8_t> rgba, int scale) {
    if (rgba.size() != static_cast<std::size_t>(kProgramIconSize * kProgramIconSize * 4))
        return std::unexpected(fmt::format("the icon is not {} × {} RGBA pixels", kProgramIconSize, kProgramIconSize));
    if (scale < 1) return std::unexpected(fmt::format("no icon at scale {}", scale));
    // The pixbuf borrows the caller's pixels without copying them, so `rgba` must stay alive until
    // it is released. A row is 16 * 4 = 64 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kProgramIconSize,
                                                 kProgramIconSize, kProgramIconSize * 4, nullptr, nullptr);
    if (scale > 1) {
        // Nearest-neighbour keeps the edges hard: at scale 4 each pixel becomes a 4 × 4 block of a
        // 64 × 64 image.
        GdkPixbuf* enlarged = gdk_pixbuf_scale_simple(pixbuf, kProgramIconSize * scale, kProgramIconSize * scale,
                                                      GDK_INTERP_NEAREST);
        g_object_unref(pixbuf);
        pixbuf = enlarged;
        if (!pixbuf) return std::unexpected(std::string("cannot enlarge the icon"));
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "cannot encode the icon as PNG";
        if (error) g_error_free(error);
        return std::unexpected(std::move(text));
    }
    // Built with the explicit size, since PNG data contains zero bytes.
    std::string png(buffer, size);
    g_free(buffer);
    return png;
}

std::vector<desktop::ProgramIconFile> program_icon_files(std::span<const std::uint8_t> rgba) {
    std::vector<desktop::ProgramIconFile> files;
    for (const int scale : {1, 4}) {
        auto png = program_icon_png(rgba, scale);
        // One failed size drops them all, so a caller never gets a partial set.
        if (!png) return {};
        files.push_back({kProgramIconSize * scale, std::move(*png)});
    }
    return files;
}

}  // namespace vantrel::shell
