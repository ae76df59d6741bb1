/*
 * Points a web context at the relay's proxy and, when a certificate is given, accepts it for the
 * relay's hosts. The certificate is read before the context is touched, so an error return leaves
 * the context as it was.
 */
#include "shell/gtk/web_view_network.h"

#include <memory>

#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/glib_handles.h"

namespace vantrel::shell {

std::expected<void, std::string> route_web_view_network(WebKitWebContext* context, const WebViewRelay& relay) {
    // 0 is the field's default and means that no relay was set.
    if (relay.port == 0) return std::unexpected(std::string("no relay port"));
    std::unique_ptr<GTlsCertificate, platform::GObjectUnref> certificate;
    if (!relay.certificate.empty()) {
        GError* raw = nullptr;
        certificate.reset(g_tls_certificate_new_from_file(relay.certificate.c_str(), &raw));
        // Takes over the GError at once, so it is freed on both paths.
        const std::unique_ptr<GError, platform::GErrorFree> error(raw);
        if (!certificate)
            return std::unexpected(fmt::format("the certificate {} cannot be read: {}", relay.certificate.string(),
                                               error ? error->message : "unknown error"));
    }

    // Everything but the loop-back goes to the relay.
    const std::string proxy = fmt::format("http://127.0.0.1:{}", relay.port);
    // Hosts reached without the proxy; the null ends the list.
    const char* const direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), direct);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);

    // With no certificate, relay.hosts has no effect.
    if (certificate)
        for (const std::string& host : relay.hosts)
            webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
    return {};
}

}  // namespace vantrel::shell
