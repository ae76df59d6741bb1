#pragma once
// The content-security policies of the pages, and the policy an HTML page of
// the asset table is served with: the configured policy whose script-src and
// style-src admit the page's nonces and script hashes.
//
// A policy text is directives separated by "; ", each its name and its
// sources separated by blanks; the configured texts end with ";", the served
// ones do not.

#include <span>
#include <string>
#include <string_view>

#include "config/asset_table.h"

namespace vantrel::config {

// The policy the delivered program serves its pages with.
const std::string& production_policy();

#ifdef VANTREL_DEVELOPMENT_BUILD
// The policy of a development build, which loads the page from the
// development server.
const std::string& development_policy();
#endif

// The placeholders a page may carry where a fresh nonce must go (in its
// script and style elements' nonce attributes).
inline constexpr std::string_view kScriptNoncePlaceholder = "__VANTREL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VANTREL_STYLE_NONCE__";

// The policy to serve with `page_text`. Each nonce placeholder in the text is
// replaced by a fresh nonce (a random 64-bit number from the system's secure
// random source, in decimal). script-src, then style-src, when it has a nonce
// or a hash, gets "'self'" when missing, then its nonces, then its hashes in
// their order; every other directive is left as configured.
std::string served_policy(std::string_view configured_policy, std::span<const ScriptHash> hashes,
                          std::string& page_text);

}  // namespace vantrel::config
