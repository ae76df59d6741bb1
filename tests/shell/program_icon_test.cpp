// The program's icon as the files the tray and the icon theme get: PNG that
// reads back as the drawn pixels, each enlarged into a square.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "config/app_context.h"
#include "shell/program_icon.h"

namespace vantrel::shell {
namespace {

// Drops one reference, which frees the pixbuf if it was the last. unique_ptr does not call this
// for a null pointer.
struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Gives null for data that is not a whole PNG: the write has to succeed, and so does the close,
// which reports an image that ended too early.
Pixbuf decoded(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                              nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out, so a reference is taken before the loader is
    // released. Without it the result would dangle.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return Pixbuf(pixbuf);
}

TEST(ProgramIcon, TheIconThemesFilesAreTheDrawnPixelsAt16And64) {
    const auto& drawn = config::default_window_icon();
    const auto files = program_icon_files(drawn);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.size);
        Pixbuf image = decoded(file.png);
        ASSERT_TRUE(image);
        ASSERT_EQ(gdk_pixbuf_get_width(image.get()), file.size);
        ASSERT_EQ(gdk_pixbuf_get_height(image.get()), file.size);
        ASSERT_EQ(gdk_pixbuf_get_n_channels(image.get()), 4);
        // Dividing a coordinate by the scale finds the drawn pixel it was enlarged from. If the
        // drawing is 16 pixels wide, the 64 file has scale 4 and its column 7 must match drawn
        // column 1.
        const int scale = file.size / kProgramIconSize;
        // Rows may be padded, so they are stepped by the row stride and not by four bytes times
        // the width.
        const int stride = gdk_pixbuf_get_rowstride(image.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(image.get());
        // Counted and checked once, because a check per channel could print 64 * 64 * 4 = 16384
        // failures.
        int differing = 0;
        for (int y = 0; y < file.size; ++y)
            for (int x = 0; x < file.size; ++x)
                for (int c = 0; c < 4; ++c) {
                    const auto drawn_at = static_cast<std::size_t>(((y / scale) * kProgramIconSize + x / scale) * 4 +
                                                                   c);
                    if (pixels[y * stride + x * 4 + c] != drawn[drawn_at]) ++differing;
                }
        EXPECT_EQ(differing, 0);
    }
    EXPECT_EQ(files[0].size, 16);
    EXPECT_EQ(files[1].size, 64);
}

TEST(ProgramIcon, PixelsOfAnotherSizeMakeNoFile) {
    // Sixteen bytes are just four RGBA pixels. Both functions answer a wrong size with an empty
    // result.
    const std::uint8_t too_few[16] = {};
    EXPECT_TRUE(program_icon_files(too_few).empty());
    EXPECT_FALSE(program_icon_png(too_few));
}

}  // namespace
}  // namespace vantrel::shell
