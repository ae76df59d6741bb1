#pragma once
// What the application origin answers to a request of the web view: the file
// of the asset table that the URL's path names, else the page shell, so that
// the page's router draws every route of the single-page interface. HTML
// answers carry the content-security policy.

#include <optional>
#include <string>
#include <string_view>

#include "config/asset_table.h"

namespace vantrel::config {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // HTML only
    std::string access_control_allow_origin;
    std::string served_path;  // the table's path of the file served; empty with status 500
};

// `url` is the whole URL of the application origin, or only its part after
// the origin ("/meetings/42?tab=1").
AssetResponse answer_asset_request(const AssetTable& table, std::string_view url);

// The table path a request asks for first: the URL's path up to "?" or "#",
// one trailing "/" removed, percent-escapes decoded (whatever bytes they
// make: the table is the only thing ever looked up), "index.html" when
// empty, always one leading "/".
std::string requested_asset_path(std::string_view url);

// The content type of a served file: ".svg", else a recognised signature
// (PNG, JPEG, WebP, WebM, WebAssembly), else the extension.
std::string_view asset_content_type(std::string_view path, std::string_view content);

}  // namespace vantrel::config
