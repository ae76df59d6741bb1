// The main of the test programs that open real windows: GTK needs a display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/support/with-desktop-session\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
