// The configured policies and the policy an HTML page is served with.

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config/content_security_policy.h"
#include "config/embedded_assets.h"

namespace vantrel::config {
namespace {

// Pads the number on the left to 43 characters and adds "=", the length base64 gives 32 bytes: 208
// becomes 40 times "A" and then "208". Different numbers give different hashes, all 53 characters
// long.
std::string synthetic_hash(int i) {
    std::string base64 = std::to_string(i);
    base64.insert(0, 43 - base64.size(), 'A');
    return "'sha256-" + base64 + "='";
}

// ScriptHash refers to its text: the texts stay here for the whole test run.
std::vector<ScriptHash> hashes_for(const std::vector<std::string>& sources, HashKind kind = HashKind::Script) {
    // A deque leaves its existing elements in place when it grows at the end. A vector would move
    // its strings, and hashes handed out earlier would refer to freed text.
    static std::deque<std::string> kept;
    std::vector<ScriptHash> hashes;
    for (const std::string& source : sources) hashes.push_back({kind, kept.emplace_back(source)});
    return hashes;
}

// Compares the whole text, so any change to a source or to the order needs a change here. The
// final ";" matters to the tests below, which subtract one character for it.
TEST(ContentSecurityPolicyTest, TheProductionPolicyHasItsEightDirectives) {
    EXPECT_EQ(production_policy(),
              "default-src 'self'; "
              "script-src 'self' 'wasm-unsafe-eval'; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
              "font-src 'self' https://fonts.gstatic.com; "
              "img-src 'self' data: blob: https:; "
              "connect-src 'self' https://vantrel.app https://api.vantrel.app https://connect.vantrel.app "
              "https://github.com vantrel-app://localhost; "
              "media-src 'self' blob: https:; "
              "frame-src 'self' https://connect.vantrel.app;");
}

#ifdef VANTREL_DEVELOPMENT_BUILD
TEST(ContentSecurityPolicyTest, TheDevelopmentPolicyAlsoAdmitsTheDevelopmentServer) {
    const std::string& policy = development_policy();
    EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval';"), std::string::npos);
    // The blanks on both sides show that the source stands by itself within a directive.
    EXPECT_NE(policy.find(" ws://localhost:* "), std::string::npos);
    EXPECT_NE(policy.find("frame-src 'self' https://connect.vantrel.app http://localhost:*;"), std::string::npos);
}
#endif

// The served policy is the configured one without its final ";", each hash
// after a blank at the end of script-src.
TEST(ContentSecurityPolicyTest, TheServedPolicyGrowsBy54CharactersPerHash) {
    // Each hash costs 53 characters and one blank. Two hashes therefore add 108 to the policy, and
    // none leaves just the missing ";".
    for (int count : {0, 1, 2, 208}) {
        std::vector<std::string> sources;
        for (int i = 0; i < count; ++i) sources.push_back(synthetic_hash(i));
        std::string page = "<!doctype html><p>page</p>";
        const std::string served = served_policy(production_policy(), hashes_for(sources), page);
        EXPECT_EQ(served.size(), production_policy().size() - 1 + 54 * static_cast<std::size_t>(count)) << count;
        EXPECT_FALSE(served.ends_with(";"));
        std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
        for (const std::string& source : sources) script_src += " " + source;
        // The ";" directly after the last hash shows that nothing follows the hashes in script-src
        // and that they keep their order.
        EXPECT_NE(served.find(script_src + ";"), std::string::npos) << count;
        // The page is passed to be changed in place, and without a placeholder in it nothing may
        // change.
        EXPECT_EQ(page, "<!doctype html><p>page</p>");
    }
}

TEST(ContentSecurityPolicyTest, TheShellOfTheTableIsServedWithEveryScriptHash) {
    const AssetTable& table = embedded_asset_table();
    std::string page = "<!doctype html>";
    const std::vector<ScriptHash> hashes = page_script_hashes(table, "/index.html");
    const std::string served = served_policy(production_policy(), hashes, page);
    // The same 54 characters per hash apply to the table's real hashes, so the length also rules
    // out a hash listed twice.
    EXPECT_EQ(served.size(), production_policy().size() - 1 + 54 * table.script_hashes.size());
    for (const ScriptHash& hash : table.script_hashes)
        EXPECT_NE(served.find(" " + std::string(hash.source)), std::string::npos);
}

TEST(ContentSecurityPolicyTest, OnlyTheDirectivesThatGetSourcesChange) {
    const std::string hash = synthetic_hash(1);
    const std::string style = synthetic_hash(2);
    // Each row is the configured text, the hashes to admit, and the exact policy expected.
    const struct {
        std::string configured;
        std::vector<ScriptHash> hashes;
        std::string served;
    } cases[] = {
        // Nothing to admit: the text as configured, without the final ";".
        {"default-src 'self'; script-src 'none';", {}, "default-src 'self'; script-src 'none'"},
        // 'self' added when missing, after the configured sources.
        {"script-src https://cdn.example;", hashes_for({hash}), "script-src https://cdn.example 'self' " + hash},
        // A missing directive is added with 'self' and the hashes.
        {"default-src 'self';", hashes_for({hash}), "default-src 'self'; script-src 'self' " + hash},
        // Style hashes go to style-src.
        {"script-src 'self'; style-src 'self';", hashes_for({style}, HashKind::Style),
         "script-src 'self'; style-src 'self' " + style},
        // Blanks and empty directives of the configured text do not survive.
        {"  default-src   'self' ;;  img-src data: ", {}, "default-src 'self'; img-src data:"},
    };
    for (const auto& c : cases) {
        // Empty, because these cases are about hashes alone; with no placeholder there is no nonce
        // to add.
        std::string page;
        EXPECT_EQ(served_policy(c.configured, c.hashes, page), c.served) << c.configured;
    }
}

// The page has two script placeholders and one style placeholder, so the test can tell a nonce per
// place from one shared by the whole page.
TEST(ContentSecurityPolicyTest, EachNoncePlaceholderGetsAFreshNonceInTheTextAndThePolicy) {
    std::string page = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script>" +
                       "<script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"></script>" + "<style nonce=\"" +
                       std::string(kStyleNoncePlaceholder) + "\"></style>";
    // Rewrites the page and returns the policy in one call; the two belong together, since the
    // nonces in one must be those in the other.
    const std::string served = served_policy(production_policy(), {}, page);
    EXPECT_EQ(page.find("__VANTREL_"), std::string::npos) << page;
    // Matches digits only, so a nonce of any other form would be missing from the count below.
    const std::regex nonce_attribute("nonce=\"([0-9]+)\"");
    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), nonce_attribute); it != std::sregex_iterator(); ++it)
        nonces.push_back((*it)[1]);
    // Must hold before the nonces are used by index.
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 3u);
    // The script nonces follow the configured sources in the order of the page. nonces[2], the
    // style's, must appear in style-src instead.
    EXPECT_NE(served.find("script-src 'self' 'wasm-unsafe-eval' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "';"),
              std::string::npos)
        << served;
    EXPECT_NE(served.find("style-src 'self' 'unsafe-inline' https://fonts.googleapis.com 'nonce-" + nonces[2] + "';"),
              std::string::npos)
        << served;
}

}  // namespace
}  // namespace vantrel::config
