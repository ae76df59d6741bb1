/*
 * Turns a configured policy text into the one sent with a single page. The text is parsed into an
 * ordered list of directives, nonces and hashes are appended to script-src and style-src, and the
 * list is written out again. served_policy also rewrites the page text in place, so the page and
 * the returned policy belong together: a nonce from one call does not fit the page of another. The
 * built-in policy texts are assembled once from literals and shared origin constants.
 */
#include "config/content_security_policy.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/panic.h"
#include "config/web_origins.h"

namespace vantrel::config {
namespace {

// Sources are kept exactly as written, quotes included, so a keyword is compared as "'self'" and
// not as "self".
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};
using Policy = std::vector<Directive>;  // in the configured order

// Runs of blanks count as one separator, so no word is ever empty. For the last word find_first_of
// gives npos, which is clamped to the text's size and ends the loop.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

Policy parse_policy(std::string_view text) {
    Policy policy;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(';'), text.size());
        std::vector<std::string> words = words_of(text.substr(0, end));
        // Without a further ";" end equals the text's size, and removing end + 1 characters would
        // be undefined; the clamp empties the text instead.
        text.remove_prefix(std::min(end + 1, text.size()));
        // The empty piece between two semicolons is dropped here, as is a blank one after the
        // last, so words.front() below always exists.
        if (words.empty()) continue;
        Directive directive{std::move(words.front()), {}};
        directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
        policy.push_back(std::move(directive));
    }
    return policy;
}

std::string policy_text(const Policy& policy) {
    std::string text;
    for (const Directive& directive : policy) {
        // The separator goes before each directive but the first, so the result has no closing
        // ";".
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const std::string& source : directive.sources) text += " " + source;
    }
    return text;
}

// Returns the first directive of that name, which is also the one browsers honour when a name is
// repeated. A missing one is appended at the end. The reference points into the policy and may
// dangle once another directive is added.
std::vector<std::string>& sources_of(Policy& policy, std::string_view name) {
    for (Directive& directive : policy)
        if (directive.name == name) return directive.sources;
    policy.push_back({std::string(name), {}});
    return policy.back().sources;
}

// The decimal form has at most 20 digits and needs no escaping in an HTML attribute or in the
// policy. On failure the value could still be 0, a nonce that anyone could predict, hence the
// panic.
std::string fresh_nonce() {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        app::panic("the secure random source failed");
    return std::to_string(value);
}

// Replaces every placeholder in the page by its own fresh nonce.
std::vector<std::string> replace_nonce_placeholders(std::string& page_text, std::string_view placeholder) {
    std::vector<std::string> nonces;
    // The search resumes behind the inserted nonce, not behind the old placeholder's length: a
    // 19-digit nonce put at offset 100 continues at 119. The step may use nonces.back() because
    // the body has just added one.
    for (std::size_t at = page_text.find(placeholder); at != std::string::npos;
         at = page_text.find(placeholder, at + nonces.back().size())) {
        nonces.push_back(fresh_nonce());
        page_text.replace(at, placeholder.size(), nonces.back());
    }
    return nonces;
}

void admit(Policy& policy, std::string_view directive, const std::vector<std::string>& nonces,
           const std::vector<std::string_view>& hashes) {
    // Leaving early matters: browsers ignore 'unsafe-inline' in a directive that holds a nonce or
    // a hash, so adding even one changes what a configured style-src 'unsafe-inline' permits.
    if (nonces.empty() && hashes.empty()) return;
    std::vector<std::string>& sources = sources_of(policy, directive);
    // Once script-src or style-src exists, default-src no longer applies to that kind. A directive
    // created just now would block the page's own files without 'self'.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
    for (const std::string& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
    // Hashes are appended unchanged, so each must already be a complete source expression with its
    // quotes.
    for (std::string_view hash : hashes) sources.emplace_back(hash);
}

// Nothing is put between the parts; the blanks and semicolons have to be in the parts themselves.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

}  // namespace

const std::string& production_policy() {
    // Built on the first call and kept for the process, so the returned reference stays valid. An
    // origin constant needs a literal with a blank or ";" on either side, or it would fuse with
    // its neighbour into one source.
    static const std::string policy = join({
        "default-src 'self'; ",
        "script-src 'self' 'wasm-unsafe-eval'; ",
        "style-src 'self' 'unsafe-inline' ",
        kWebFontStyleOrigin,
        "; ",
        "font-src 'self' ",
        kWebFontFileOrigin,
        "; ",
        "img-src 'self' data: blob: https:; ",
        "connect-src 'self' ",
        kMakerWebOrigin,
        " ",
        kBackendApiOrigin,
        " ",
        kConnectOrigin,
        " ",
        kCodeHostingOrigin,
        " ",
        kAppOrigin,
        "; ",
        "media-src 'self' blob: https:; ",
        "frame-src 'self' ",
        kConnectOrigin,
        ";",
    });
    return policy;
}

#ifdef VANTREL_DEVELOPMENT_BUILD
const std::string& development_policy() {
    // Compared with the production text, this one adds inline scripts, eval, several sign-in and
    // service hosts, and local HTTP and WebSocket addresses on any port.
    static const std::string policy = join({
        "default-src 'self'; ",
        "script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; ",
        "style-src 'self' 'unsafe-inline' ",
        kWebFontStyleOrigin,
        "; ",
        "font-src 'self' ",
        kWebFontFileOrigin,
        "; ",
        "img-src 'self' data: blob: https:; ",
        "connect-src 'self' ",
        kMakerWebOrigin,
        " ",
        kBackendApiOrigin,
        " ",
        kConnectOrigin,
        " ",
        kCodeHostingOrigin,
        " https://accounts.google.com https://oauth2.googleapis.com https://login.microsoftonline.com"
        " https://graph.microsoft.com https://slack.com https://api.notion.com"
        " http://localhost:* ws://localhost:* http://127.0.0.1:* ",
        kAppOrigin,
        "; ",
        "media-src 'self' blob: https:; ",
        "frame-src 'self' ",
        kConnectOrigin,
        " http://localhost:*;",
    });
    return policy;
}
#endif

std::string served_policy(std::string_view configured_policy, std::span<const ScriptHash> hashes,
                          std::string& page_text) {
    Policy policy = parse_policy(configured_policy);
    std::vector<std::string_view> script_hashes;
    std::vector<std::string_view> style_hashes;
    // Anything not of kind Script counts as a style hash. The lists hold views into the caller's
    // hashes; admit copies them into the policy.
    for (const ScriptHash& hash : hashes)
        (hash.kind == HashKind::Script ? script_hashes : style_hashes).push_back(hash.source);
    // Placeholders are replaced while the argument is evaluated, so page_text is already changed
    // when admit runs. A page with neither placeholders nor hashes of this kind leaves the
    // directive untouched.
    admit(policy, "script-src", replace_nonce_placeholders(page_text, kScriptNoncePlaceholder), script_hashes);
    admit(policy, "style-src", replace_nonce_placeholders(page_text, kStyleNoncePlaceholder), style_hashes);
    return policy_text(policy);
}

}  // namespace vantrel::config
