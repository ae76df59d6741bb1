#pragma once
// The application origin, vantrel-app://localhost: WebKit asks it for every
// file of the page. A request is answered off the GTK thread (a worker finds
// and decodes the file) and finished back on it; a request whose view has
// gone meanwhile is dropped.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/asset_request.h"
#include "config/asset_table.h"
#include "config/web_origins.h"
#include "shell/bridge/file_replies.h"

namespace vantrel::shell {

using config::kAppOrigin;
using config::kAppScheme;

// Answers one request for a URL of the application origin. Runs on a
// worker thread, several at once.
using AssetResolver = std::function<config::AssetResponse(std::string_view url)>;

// The resolver that serves `table` (which must outlive every request).
AssetResolver serve_asset_table(const config::AssetTable& table);

// `resolver`, except that a file `folder`/P answers in place of the body of
// the table's file P (status and headers stay the table's). Only for test
// builds: the table's path is the only thing looked up in the folder.
AssetResolver with_files_from(AssetResolver resolver, std::filesystem::path folder);

// Registers the application scheme on the default web context; a later call
// only replaces the resolver, for the requests that come after it.
void register_app_scheme(AssetResolver resolver);

// From now on the addresses of file replies (file_replies.h) are answered
// with the bytes of the file `replies` holds for them, streamed from the
// file off the GTK thread; an address it does not hold gets a 404.
void serve_file_replies(std::shared_ptr<FileReplies> replies);

// Blocks until every request handed to a worker so far has been answered
// and its answer handed to the GTK thread (tests and shutdown use it).
void wait_for_asset_workers();

}  // namespace vantrel::shell
