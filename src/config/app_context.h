#pragma once
// The application context: the configuration built into the program (its
// identity, the main window's settings, the content-security policies, the
// plug-in settings), the package information, the default window icon, the
// access table that checks the page's calls and the embedded asset table.
// Made once at start-up, before any window, and only read afterwards.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/asset_table.h"
#include "config/capability_table.h"

namespace vantrel::config {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
    bool operator==(const Rgba&) const = default;
};

// The main window. Sizes are logical pixels. Settings that only mean
// something on other systems (title-bar styles, window effects, scene and
// activity names, ...) are left out: they have no counterpart here.
struct MainWindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 1200, height = 850;
    std::optional<double> min_width = 900, min_height = 600;
    std::optional<double> max_width, max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Vantrel";
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    // Absent: the developer tools follow the build (on in a development build only).
    std::optional<bool> devtools;
    Rgba background_color{244, 247, 251, 255};
    bool javascript_disabled = false;
};

// The program's version, as the configuration and the page see it: the
// project's version in CMakeLists.txt, which the packages carry too.
inline constexpr std::string_view kAppVersion = VANTREL_VERSION;
// The URLs the page may hand to the system's opener, as a whole string.
inline constexpr std::string_view kShellOpenPattern = R"((https?|mailto|x-apple\.systempreferences|ms-settings):.*)";

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    MainWindowSettings main_window;  // the one window of the configuration
    std::string_view production_policy;
    std::optional<std::string_view> development_policy;  // a development build only
    std::string development_server_url;                  // checked to be a URL
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    // Plug-in name → its settings: "deep-link", "shell", "updater".
    nlohmann::ordered_json plugin_settings;
};

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH", each a decimal number without leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The default window icon: 16 × 16 pixels, RGBA, rows from the top.
inline constexpr int kWindowIconSize = 16;
using WindowIconPixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;
const WindowIconPixels& default_window_icon();

struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::span<const std::uint8_t> default_window_icon;
    const CapabilityTable* capabilities = nullptr;  // the access table, for the process's life
    AssetTable assets;                              // a copy of the descriptor; the data stays in place
};

// Builds the context in its fixed order; fails only when one of its fixed
// values does not parse (the development server's address, the version).
std::expected<AppContext, std::string> build_app_context(const AssetTable& assets);

// The one entry point: build_app_context's result.
std::expected<AppContext, std::string> make_app_context(const AssetTable& assets);

}  // namespace vantrel::config
