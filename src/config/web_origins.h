#pragma once
// Where the web interface lives and what it may reach: the origins the
// content-security policy names. Settings of the build, kept in this one
// place.

#include <string_view>

#include "backend/backend_settings.h"

namespace vantrel::config {

// The application origin: the embedded web interface is served under this
// scheme and host. WebKitGTK gives the page this one form only: there is no
// HTTPS form of a custom scheme, and the command bridge is a script-message
// handler, not an origin of its own.
inline constexpr std::string_view kAppScheme = "vantrel-app";
inline constexpr std::string_view kAppOrigin = "vantrel-app://localhost";

// The maker's web site (it also serves the update document).
inline constexpr std::string_view kMakerWebOrigin = "https://vantrel.app";
// The backend's API, the origin of its built-in base URL.
inline constexpr std::string_view kBackendApiOrigin = backend::kBuiltInBackendOrigin;
// The maker's pages for connecting outside accounts, shown in a frame.
inline constexpr std::string_view kConnectOrigin = "https://connect.vantrel.app";
// The public code-hosting site.
inline constexpr std::string_view kCodeHostingOrigin = "https://github.com";
// The code-hosting site's raw-file host, and a public object-storage host:
// the page reaches them through the native HTTP command, not by itself.
inline constexpr std::string_view kCodeHostingRawOrigin = "https://raw.githubusercontent.com";
inline constexpr std::string_view kObjectStorageOrigin = "https://objects.githubusercontent.com";
// The web-font service's style sheets and font files. The page bundles its
// fonts (the machines may be offline); the policy still admits the service.
inline constexpr std::string_view kWebFontStyleOrigin = "https://fonts.googleapis.com";
inline constexpr std::string_view kWebFontFileOrigin = "https://fonts.gstatic.com";

// The origins the page's native HTTP command may reach, in the order of its
// allow list: any path of each, over https only.
inline constexpr std::string_view kHttpCommandOrigins[] = {
    kMakerWebOrigin, kBackendApiOrigin, kConnectOrigin, kCodeHostingOrigin, kCodeHostingRawOrigin, kObjectStorageOrigin,
};

// The development server a development build loads the page from.
inline constexpr std::string_view kDevelopmentServerUrl = "http://localhost:5173/";

}  // namespace vantrel::config
