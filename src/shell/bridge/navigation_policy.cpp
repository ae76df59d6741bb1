#include "shell/bridge/navigation_policy.h"

#include <string_view>

#include "app/console.h"
#include "config/web_origins.h"
#include "shell/bridge/invoke_router.h"

namespace vantrel::shell {
namespace {

bool is_on_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// A navigation of the top frame or of a frame. WebKit does not say which
// here: what a frame may show besides the application origin (the connect
// pages, blank and inline frames) passes, and a top frame sent there is
// stopped when the response comes.
bool navigation_allowed(std::string_view uri) {
    return is_app_origin_uri(uri) || is_on_origin(uri, config::kConnectOrigin) || uri == "about:blank" ||
           uri == "about:srcdoc";
}

// What a diagnostic shows of a refused address: its scheme and host, never
// its path, query or user information (they may carry tokens).
std::string shown_origin(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return std::string(uri.substr(0, uri.find(':')));
    const auto host_end = uri.find_first_of("/?#", scheme_end + 3);
    std::string_view authority = uri.substr(
        scheme_end + 3, host_end == std::string_view::npos ? std::string_view::npos : host_end - scheme_end - 3);
    // A user name and password in the address are never shown either.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return std::string(uri.substr(0, scheme_end + 3)) + std::string(authority);
}

const char* request_uri(WebKitURIRequest* request) {
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    try {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
                const std::string_view uri = request_uri(webkit_navigation_action_get_request(action));
                if (navigation_allowed(uri)) return FALSE;  // WebKit's own handling
                app::print_err("[NAVIGATION] 🚫 Navigation refusée vers " + app::debug_quoted(shown_origin(uri)));
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
                const std::string_view uri = request_uri(webkit_response_policy_decision_get_request(response));
                if (is_app_origin_uri(uri)) return FALSE;
                app::print_err("[NAVIGATION] 🚫 Page refusée hors de l'application : " +
                               app::debug_quoted(shown_origin(uri)));
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            default: return FALSE;
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

// Reached only if a new-window request got past the policy: still no view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void keep_on_app_origin(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace vantrel::shell
