// What the application origin answers: the file the path names, else the
// page shell; the content type; the policy on HTML alone.

#include <gtest/gtest.h>

#include <string>

#include "config/asset_request.h"
#include "config/content_security_policy.h"
#include "config/embedded_assets.h"
#include "config/web_origins.h"
#include "support/fixture_dist.h"

namespace vantrel::config {
namespace {

using testing::TableVariant;

// The unmodified table; the tests that need a damaged one build a variant from it and leave this
// one as it is.
const AssetTable& table() { return embedded_asset_table(); }

// One request and what must come back. `file` names the entry that is really served, which differs
// from the path in `url` whenever a fallback applies.
struct ServedCase {
    std::string url;
    std::string file;  // served from the folder
    std::string type;
};

// Checks a successful answer as a whole: status, entry, type, body, allowed origin, and a policy
// if and only if the entry ends in ".html". The body is compared with the fixture folder's file,
// so a fault in storing or unpacking the assets shows as well. The files are read once and shared
// by later calls; a `file` missing from the folder makes `at` throw.
void expect_served(const AssetTable& assets, const ServedCase& c) {
    static const auto files = testing::fixture_dist_files();
    const AssetResponse response = answer_asset_request(assets, c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.served_path, c.file) << c.url;
    EXPECT_EQ(response.content_type, c.type) << c.url;
    EXPECT_EQ(response.body, files.at(c.file)) << c.url;
    EXPECT_EQ(response.access_control_allow_origin, kAppOrigin) << c.url;
    EXPECT_EQ(response.content_security_policy.has_value(), c.file.ends_with(".html")) << c.url;
}

// An unknown path is not an error: it gets the page shell with status 200, so that the page can
// handle its own routes. The fallbacks are seen in "/index", which finds "/index.html", and
// "/help", which finds "/help/index.html".
TEST(AssetRequestTest, EachPathGetsItsFileOrThePageShell) {
    const std::string origin = "vantrel-app://localhost";
    const ServedCase cases[] = {
        {origin + "/", "/index.html", "text/html"},
        {origin, "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},      // through the ".html" fallback
        {"/index/", "/index.html", "text/html"},     // the trailing slash goes first
        {"/help", "/help/index.html", "text/html"},  // through the "/index.html" fallback
        {origin + "/help/", "/help/index.html", "text/html"},
        {origin + "/meetings/42", "/index.html", "text/html"},  // a route of the page
        {"/settings?tab=audio", "/index.html", "text/html"},
        {"/img/icon%2Epng", "/img/icon.png", "image/png"},
        {"/img/icon%2epng", "/img/icon.png", "image/png"},
        {"/IMG/icon.png", "/index.html", "text/html"},  // byte for byte: no match
        {origin + "/assets/index-5c8e0a9d.css?x#y", "/assets/index-5c8e0a9d.css", "text/css"},
        {"/assets/index-5c8e0a9d.css#y?x", "/assets/index-5c8e0a9d.css", "text/css"},
        {origin + "?x", "/index.html", "text/html"},
        {"/assets/index-3f9a1c2e.js", "/assets/index-3f9a1c2e.js", "text/javascript"},
        {"/assets/Vendor-7b4d2e81.js", "/assets/Vendor-7b4d2e81.js", "text/javascript"},
        {"/img/avatar.jpg", "/img/avatar.jpg", "image/jpeg"},
        {"/img/LeV.webp", "/img/LeV.webp", "image/webp"},
        {"/img/SalutduV.webm", "/img/SalutduV.webm", "video/webm"},
        {"/img/logoProConnect.svg", "/img/logoProConnect.svg", "image/svg+xml"},
        {"/animations/meeting.json", "/animations/meeting.json", "application/json"},
        {"/dotlottie-player.wasm", "/dotlottie-player.wasm", "application/wasm"},
        {"/fonts/figtree-400.woff2", "/fonts/figtree-400.woff2", "font/woff2"},
        // Nothing outside the table: such paths are looked up as written.
        {"/../../etc/passwd", "/index.html", "text/html"},
        {"/img/%2e%2e/index.html", "/index.html", "text/html"},
        {"/img/icon.png%00", "/index.html", "text/html"},
        {"/img/icon.png%00.html", "/index.html", "text/html"},
        {"/%", "/index.html", "text/html"},
        {"/img/icon%2", "/index.html", "text/html"},
        {"/img/icon%zzpng", "/index.html", "text/html"},
    };
    for (const ServedCase& c : cases) expect_served(table(), c);
}

// The order of the steps is what is tested. "/a//" loses one slash and becomes "/a/", while "/%2F"
// has no trailing slash until it is decoded and so keeps both. An incomplete escape, as in
// "/100%", stays as written.
TEST(AssetRequestTest, TheLookupPathDropsQueryFragmentAndOneTrailingSlashThenDecodes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"vantrel-app://localhost", "/index.html"},
        {"vantrel-app://localhost/a/b/?q", "/a/b"},
        {"/a//", "/a/"},
        {"//a", "//a"},
        {"/%2F", "//"},  // decoded after the trailing slash was looked at
        {"/a%20b", "/a b"},
        {"/a%00b", std::string("/a\0b", 4)},
        {"/caf%C3%A9", "/café"},
        {"/100%", "/100%"},
    };
    // The path is checked before any lookup, so these cases hold whether or not such a file
    // exists.
    for (const auto& [url, path] : cases) EXPECT_EQ(requested_asset_path(url), path) << url;
}

// Each step outranks the next: an ".svg" name wins even over PNG bytes, and a known signature wins
// over the extension, so "/notes.txt" with PNG bytes is an image. Only content without a known
// signature is judged by its name.
TEST(AssetRequestTest, TheContentTypeIsSvgThenTheSignatureThenTheExtension) {
    const std::string png = "\x89PNG\r\n\x1a\nrest";
    // The length is given because the first byte is zero: built from the bare literal, the string
    // would be empty.
    const std::string wasm = std::string("\0asm\1\0\0\0", 8);
    const std::string matroska = "\x1a\x45\xdf\xa3\x9f\x42\x82\x88matroska";
    const struct {
        std::string path;
        std::string content;
        std::string type;
    } cases[] = {
        {"/logo.svg", png, "image/svg+xml"},
        {"/notes.txt", png, "image/png"},
        {"/app.js", wasm, "application/wasm"},
        {"/picture.png", "not a picture", "text/html"},  // png is not in the extension table
        {"/video.mkv", matroska, "text/html"},           // EBML but not WebM
        {"/a.js", "x", "text/javascript"},
        {"/a.mjs", "x", "text/javascript"},
        {"/a.css", "x", "text/css"},
        {"/a.less", "x", "text/css"},
        {"/a.sass", "x", "text/css"},
        {"/a.styl", "x", "text/css"},
        {"/a.html", "x", "text/html"},
        {"/a.json", "{}", "application/json"},
        {"/a.jsonld", "{}", "application/ld+json"},
        {"/a.csv", "x", "text/csv"},
        {"/a.ico", "x", "image/vnd.microsoft.icon"},
        {"/a.mp4", "x", "video/mp4"},
        {"/a.rtf", "x", "application/rtf"},
        {"/a.txt", "x", "text/plain"},
        {"/a.bin", "x", "application/octet-stream"},
        {"/LICENSE", "x", "application/octet-stream"},
        {"/dir.d/LICENSE", "x", "application/octet-stream"},
        {"/a.woff2", "wOF2", "font/woff2"},
        {"/a.unknown", "x", "text/html"},
        {"/a.JS", "x", "text/html"},
    };
    // Extensions are compared with their case, so "/a.JS" gets "text/html" like an unknown one. A
    // name without an extension gets "application/octet-stream", and the dot in "/dir.d/LICENSE"
    // does not count because it belongs to the folder.
    for (const auto& c : cases) EXPECT_EQ(asset_content_type(c.path, c.content), c.type) << c.path;
}

// An entry that cannot be unpacked is treated like a missing one: the request falls back to the
// page shell with status 200 instead of failing. Standard error is captured to keep the expected
// complaint out of the test's output.
TEST(AssetRequestTest, AFileWhoseStreamIsBrokenIsAnsweredWithThePageShell) {
    TableVariant variant(table());
    variant.with_stream("/assets/index-3f9a1c2e.js", "broken");
    ::testing::internal::CaptureStderr();
    expect_served(variant.table(), {"/assets/index-3f9a1c2e.js", "/index.html", "text/html"});
    ::testing::internal::GetCapturedStderr();
    // The damage stays with the one entry; its neighbour in the same table is served as usual.
    expect_served(variant.table(), {"/assets/Vendor-7b4d2e81.js", "/assets/Vendor-7b4d2e81.js", "text/javascript"});
}

// The page shell is the last fallback, so without it a path that matches nothing has no answer
// left but 500. Such an answer names no entry and carries no policy.
TEST(AssetRequestTest, WithoutThePageShellAnUnknownPathFailsWith500) {
    TableVariant without_shell(table());
    without_shell.without("/index.html");
    for (const std::string url : {"/", "/meetings/42", "/index", "vantrel-app://localhost/IMG/icon.png"}) {
        const AssetResponse response = answer_asset_request(without_shell.table(), url);
        EXPECT_EQ(response.status, 500) << url;
        EXPECT_FALSE(response.content_security_policy.has_value()) << url;
        EXPECT_TRUE(response.served_path.empty()) << url;
    }
    // Only the fallback is gone: a path that matches an entry directly is still served.
    expect_served(without_shell.table(), {"/img/icon.png", "/img/icon.png", "image/png"});

    TableVariant shell_broken(table());
    // Here the entry exists but its stream is empty. Being the fallback itself, it has nothing
    // further to fall back on, so the result is the same 500 as when it is missing.
    shell_broken.with_stream("/index.html", "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_asset_request(shell_broken.table(), "/").status, 500);
    ::testing::internal::GetCapturedStderr();
}

// Computes the policy again from the production policy, the page's script hashes and the body that
// was sent, and expects the one in the response. Two pages are used because the hashes are looked
// up per page, so a policy made for the wrong page could show.
TEST(AssetRequestTest, HtmlCarriesTheServedPolicyOfItsPage) {
    for (const std::string page : {"/index.html", "/help/index.html"}) {
        const AssetResponse response = answer_asset_request(table(), page);
        std::string text = response.body;
        const std::vector<ScriptHash> hashes = page_script_hashes(table(), page);
        EXPECT_EQ(response.content_security_policy, served_policy(production_policy(), hashes, text)) << page;
    }
}

}  // namespace
}  // namespace vantrel::config
