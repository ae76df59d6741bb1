/*
 * Builds the application context from the embedded asset table and pins its settings, so that an
 * accidental change of the window, the plugins or the package shows up here. It also checks that
 * the context points at the program's shared tables instead of copying them. A second test fixes
 * which version strings the parser accepts.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <regex>

#include "config/embedded_assets.h"

namespace vantrel::config {
namespace {

TEST(AppContextTest, HoldsTheOneMainWindowAndTheFixedSettings) {
    auto context = make_app_context(embedded_asset_table());
    ASSERT_TRUE(context) << context.error();
    const AppConfig& config = context->config;
    EXPECT_EQ(config.product_name, "Vantrel");
    EXPECT_EQ(config.identifier, "com.vantrel.desktop");
    EXPECT_EQ(context->package.version, (SemanticVersion{1, 8, 29}));
    // The version exists as text and as numbers; parsing the one must give the other, so both have
    // to be changed together.
    EXPECT_EQ(parse_semantic_version(config.version), context->package.version);

    const MainWindowSettings& window = config.main_window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Vantrel");
    EXPECT_EQ((std::pair{window.width, window.height}), (std::pair{1200.0, 850.0}));
    EXPECT_EQ((std::pair{window.min_width, window.min_height}),
              (std::pair{std::optional(900.0), std::optional(600.0)}));
    EXPECT_FALSE(window.max_width || window.max_height || window.x || window.y);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.decorations && window.resizable && window.visible && window.shadow);
    EXPECT_FALSE(window.zoom_hotkeys_enabled || window.devtools || window.always_on_top || window.transparent);
    EXPECT_EQ(window.background_color, (Rgba{244, 247, 251, 255}));

    const auto& plugins = config.plugin_settings;
    EXPECT_EQ(plugins["deep-link"]["desktop"]["schemes"], nlohmann::ordered_json{"vantrel"});
    const std::string open = plugins["shell"]["open"];
    // The length catches an edit of the pattern that the sample addresses below would not notice.
    EXPECT_EQ(open.size(), 57u);
    // Used with `regex_match`, so the pattern has to cover the whole address and not just its
    // beginning.
    const std::regex allowed(open);
    for (const char* url :
         {"https://vantrel.app/x", "http://a", "mailto:a@b.c", "ms-settings:privacy", "x-apple.systempreferences:x"})
        EXPECT_TRUE(std::regex_match(url, allowed)) << url;
    EXPECT_FALSE(std::regex_match("ftp://files.example/x", allowed));
    EXPECT_EQ(plugins["updater"]["endpoints"], nlohmann::ordered_json{"https://vantrel.app/releases/latest.json"});
    EXPECT_EQ(plugins["updater"]["windows"]["installMode"], "passive");
    EXPECT_EQ(config.bundle_icons.size(), 8u);
    EXPECT_EQ(context->package.description.size(), 30u);

    // Addresses are compared, not contents: an equal copy would fail.
    EXPECT_EQ(context->capabilities, &capability_table());
    EXPECT_EQ(context->assets.assets.entries.data(), embedded_asset_table().assets.entries.data());
    // The icon is the program's own data, opaque where the mark is drawn.
    ASSERT_EQ(context->default_window_icon.size(), 1024u);
    EXPECT_EQ(context->default_window_icon.data(), default_window_icon().data());
    // Four bytes per pixel and 16 pixels per row: row 8, column 8 starts at byte 544, and its
    // alpha is byte 547.
    EXPECT_EQ(context->default_window_icon[(8 * 16 + 8) * 4 + 3], 255);
    EXPECT_EQ(context->default_window_icon[3], 0);  // a rounded corner
}

// Exactly three numbers without sign, space or leading zero; a lone 0 is fine, so "0.0.0" parses
// while "01.8.29" does not.
TEST(AppContextTest, OnlyPlainVersionsParse) {
    EXPECT_EQ(parse_semantic_version("0.0.0"), (SemanticVersion{0, 0, 0}));
    EXPECT_EQ(parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
    for (const char* bad : {"", "1", "1.8", "1.8.", "1.8.29.1", "01.8.29", "1.8.x", "1.-8.29", " 1.8.29", "1..29"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

}  // namespace
}  // namespace vantrel::config
