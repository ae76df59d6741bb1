/*
 * Assembles the application context from values fixed at build time. The build function fills the
 * configuration first, then the package information, the access table and the icon, and returns an
 * error text at the first value that does not parse, so a caller gets a whole context or none. The
 * icon is computed at compile time into a constant, which the context views instead of owning.
 */
#include "config/app_context.h"

#include <glib.h>

#include <charconv>

#include "config/content_security_policy.h"
#include "config/web_origins.h"

namespace vantrel::config {
namespace {

constexpr std::string_view kProductName = "Vantrel";
constexpr std::string_view kVersion = kAppVersion;
constexpr std::string_view kIdentifier = "com.vantrel.desktop";
constexpr std::string_view kDescription = "Vantrel built in C++ on WebKit";
// Where the configuration places the web interface's build relative to the
// program's sources; this build embeds the folder CMake names instead.
constexpr std::string_view kFrontendDist = "../../frontend/dist";
// The key the updater checks downloads against: a setting of the build
// (CMake VANTREL_UPDATER_PUBKEY), empty when the build names none.
#ifdef VANTREL_UPDATER_PUBKEY
constexpr std::string_view kUpdaterPublicKey = VANTREL_UPDATER_PUBKEY;
#else
constexpr std::string_view kUpdaterPublicKey = "";
#endif

// The shell may open these URLs (in the system browser, the mail program, a
// settings panel); everything else is refused.

// The product's mark at 16 pixels: a blue rounded square with a white
// microphone.
constexpr WindowIconPixels draw_window_icon() {
    // Starts all zero, so a pixel skipped below keeps alpha 0.
    WindowIconPixels pixels{};
    // dx and dy measure how far a pixel reaches into the 3-pixel corner bands and are 0 between
    // them, so only corner pixels can fall outside. (0, 0) gives 9 + 9 = 18 > 9 and is cut; (1, 1)
    // gives 4 + 4 = 8 and stays. The 15 is the last index of a 16-pixel side and must change with
    // the icon's size.
    auto inside_rounded_square = [](int x, int y) {
        const int radius = 3;
        int dx = x < radius ? radius - x : (x > 15 - radius ? x - (15 - radius) : 0);
        int dy = y < radius ? radius - y : (y > 15 - radius ? y - (15 - radius) : 0);
        return dx * dx + dy * dy <= radius * radius;
    };
    // The capsule fills rows 3 to 9 without its four corner pixels, the stem rows 10 and 11, the
    // base row 12, so the parts join without a gap.
    auto microphone = [](int x, int y) {
        bool capsule = x >= 6 && x <= 9 && y >= 3 && y <= 9 && !((y == 3 || y == 9) && (x == 6 || x == 9));
        bool stem = (x == 7 || x == 8) && (y == 10 || y == 11);
        bool base = x >= 5 && x <= 10 && y == 12;
        return capsule || stem || base;
    };
    for (int y = 0; y < kWindowIconSize; ++y) {
        for (int x = 0; x < kWindowIconSize; ++x) {
            // Four bytes a pixel, row after row: x = 3, y = 2 starts at (2 * 16 + 3) * 4 = 140.
            const auto at = static_cast<std::size_t>((y * kWindowIconSize + x) * 4);
            if (!inside_rounded_square(x, y)) continue;  // transparent
            const bool white = microphone(x, y);
            pixels[at] = white ? 255 : 0x2f;
            pixels[at + 1] = white ? 255 : 0x54;
            pixels[at + 2] = white ? 255 : 0xeb;
            pixels[at + 3] = 255;
        }
    }
    return pixels;
}

constexpr WindowIconPixels kDefaultWindowIcon = draw_window_icon();

// Parses only to check: on success the caller gets its own text back unchanged, not a form rebuilt
// by GLib.
std::expected<std::string, std::string> checked_url(std::string_view text) {
    GError* error = nullptr;
    // The std::string copy supplies the terminating zero that a string_view does not promise, and
    // lives until the call returns.
    GUri* uri = g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, &error);
    if (uri == nullptr) {
        // The message belongs to the GError, so it is copied before the error is freed.
        std::string reason = error != nullptr ? error->message : "invalid URL";
        g_clear_error(&error);
        return std::unexpected(reason);
    }
    g_uri_unref(uri);
    return std::string(text);
}

// The JSON library reads a braced list of name and value pairs as an object and other lists as
// arrays. The doubled braces therefore matter: {{"open", x}} is an object with one key, {"open",
// x} an array of two.
nlohmann::ordered_json plugin_settings() {
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
    plugins["deep-link"] = {{"desktop", {{"schemes", {"vantrel"}}}}};
    plugins["shell"] = {{"open", kShellOpenPattern}};
    plugins["updater"] = {
        {"endpoints", {std::string(kMakerWebOrigin) + "/releases/latest.json"}},
        {"pubkey", kUpdaterPublicKey},
        {"windows", {{"installMode", "passive"}}},
    };
    return plugins;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto end = i < 2 ? rest.find('.') : rest.size();
        if (end == std::string_view::npos) return std::unexpected("not a version: " + std::string(text));
        const std::string_view number = rest.substr(0, end);
        // A lone "0" is a valid number, "01" is not.
        const bool leading_zero = number.size() > 1 && number.front() == '0';
        auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
        // Comparing `stop` with the end refuses trailing characters such as "3-beta"; a number too
        // large for unsigned comes back as an error code.
        if (number.empty() || leading_zero || error != std::errc() || stop != number.data() + number.size())
            return std::unexpected("not a version: " + std::string(text));
        rest.remove_prefix(i < 2 ? end + 1 : end);
    }
    return version;
}

const WindowIconPixels& default_window_icon() { return kDefaultWindowIcon; }

std::expected<AppContext, std::string> build_app_context(const AssetTable& assets) {
    AppContext context;
    AppConfig& config = context.config;
    config.product_name = kProductName;
    config.version = kVersion;
    config.identifier = kIdentifier;
    config.main_window.title = config.product_name;
    config.production_policy = production_policy();
#ifdef VANTREL_DEVELOPMENT_BUILD
    // In other builds the optional stays empty, which tells readers that there is no development
    // policy.
    config.development_policy = development_policy();
#endif
    auto server = checked_url(kDevelopmentServerUrl);
    if (!server) return std::unexpected("development server address: " + server.error());
    config.development_server_url = std::move(*server);
    config.frontend_dist = kFrontendDist;
    config.bundle_icons = {
        "icons/32x32.png", "icons/128x128.png",           "icons/128x128@2x.png",        "icons/icon.icns",
        "icons/icon.ico",  "icons/Square310x310Logo.png", "icons/Square284x284Logo.png", "icons/StoreLogo.png"};
    config.plugin_settings = plugin_settings();
    context.assets = assets;
    auto version = parse_semantic_version(kVersion);
    if (!version) return std::unexpected(version.error());
    // Filled by position: name, version, authors, description, package name. Four of the five are
    // strings, so the compiler would not notice two of them exchanged.
    context.package = PackageInfo{std::string(kProductName), *version, std::string(kProductName),
                                  std::string(kDescription), std::string(kProductName)};
    context.capabilities = &capability_table();
    // A view of the constant with static storage, so it stays valid when the context is returned,
    // copied or moved.
    context.default_window_icon = kDefaultWindowIcon;
    return context;
}

std::expected<AppContext, std::string> make_app_context(const AssetTable& assets) { return build_app_context(assets); }

}  // namespace vantrel::config
